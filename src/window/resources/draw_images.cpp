// Draws the window's banner and icon into the directory given as the one argument:
// banner.png (366 x 150, at most 256 colours) and icon-32.png, icon-16.png (16 colours and
// a transparent mask), and the desktop's icons icon-24.png to icon-256.png, smooth, drawn
// from the same shapes as hexstat.svg.
// Run on purpose (`ninja images`); the images it wrote are committed.
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The sixteen colours of the classic palette; the icons use nothing else.
const QVector<QRgb> kSixteen = {
    0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0,
    0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00, 0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff};

QPolygonF Hexagon(QPointF centre, double radius) {
  QPolygonF hex;
  for (int k = 0; k < 6; ++k) {
    const double a = (60.0 * k + 30.0) * M_PI / 180.0;
    hex << centre + QPointF(radius * std::cos(a), radius * std::sin(a));
  }
  return hex;
}

// A flag on its pole; `side` 1 flies it to the right, -1 to the left.
void Flag(QPainter& p, QPointF foot, double height, QColor colour, double side) {
  p.setPen(QPen(QColor(0xe8, 0xe8, 0xe8), std::max(1.0, height / 14)));
  p.drawLine(foot, foot - QPointF(0, height));
  QPolygonF cloth;
  cloth << foot - QPointF(0, height) << foot - QPointF(-side * height * 0.62, height * 0.8)
        << foot - QPointF(0, height * 0.58);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(cloth);
}

// At most 256 colours without dithering noise: the 256 most frequent colours (five bits a
// channel) make the palette, and every pixel takes the nearest of them.
QImage ToPalette(const QImage& image) {
  QHash<QRgb, int> count;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) ++count[image.pixel(x, y) & 0xfff8f8f8];
  }
  QVector<QPair<int, QRgb>> byCount;
  for (auto it = count.cbegin(); it != count.cend(); ++it) byCount.append({it.value(), it.key()});
  std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  QVector<QRgb> table;
  for (int i = 0; i < byCount.size() && i < 256; ++i) table.append(byCount[i].second);
  QImage out(image.size(), QImage::Format_Indexed8);
  out.setColorTable(table);
  QHash<QRgb, int> nearest;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      auto it = nearest.find(c);
      if (it == nearest.end()) {
        int best = 0;
        long bestDistance = -1;
        for (int i = 0; i < table.size(); ++i) {
          const long dr = qRed(c) - qRed(table[i]), dg = qGreen(c) - qGreen(table[i]),
                     db = qBlue(c) - qBlue(table[i]);
          const long d = dr * dr + dg * dg + db * db;
          if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
          }
        }
        it = nearest.insert(c, best);
      }
      out.setPixel(x, y, static_cast<uint>(it.value()));
    }
  }
  return out;
}

QImage Banner() {
  QImage image(366, 150, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 150);
  sky.setColorAt(0, QColor(0x14, 0x1e, 0x30));
  sky.setColorAt(1, QColor(0x22, 0x32, 0x4c));
  p.fillRect(image.rect(), sky);

  // A field of hexagons, red on the left fading to blue on the right.
  const double r = 11;
  for (int row = 0; row * r * 1.5 < 160; ++row) {
    for (int col = -1; col * r * std::sqrt(3.0) < 380; ++col) {
      const double x = col * r * std::sqrt(3.0) + (row % 2 ? r * std::sqrt(3.0) / 2 : 0);
      const double y = row * r * 1.5;
      const double t = std::clamp(x / 366.0, 0.0, 1.0);
      QColor edge = QColor::fromRgbF(0.55 * (1 - t) + 0.12 * t, 0.16, 0.18 * (1 - t) + 0.62 * t);
      p.setPen(QPen(edge, 1));
      p.setBrush(QColor(edge.red() / 4, edge.green() / 4, edge.blue() / 4 + 8));
      p.drawPolygon(Hexagon(QPointF(x, y), r - 1.5));
    }
  }

  // The title band: the part the window's banner box shows.
  p.fillRect(QRect(0, 0, 366, 56), QColor(0x10, 0x16, 0x24, 200));
  p.fillRect(QRect(0, 54, 366, 2), QColor(0xd0, 0xa8, 0x40));
  Flag(p, QPointF(16, 48), 38, QColor(0xd8, 0x30, 0x30), 1);
  Flag(p, QPointF(350, 48), 38, QColor(0x30, 0x60, 0xe0), -1);

  QFont title(QStringLiteral("DejaVu Sans"));
  title.setBold(true);
  title.setPixelSize(26);
  title.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  p.setFont(title);
  p.setPen(QColor(0xf4, 0xf0, 0xe0));
  p.drawText(QRect(30, 2, 306, 34), Qt::AlignCenter, QStringLiteral("HEXSTAT"));
  QFont sub(QStringLiteral("DejaVu Sans"));
  sub.setPixelSize(11);
  p.setFont(sub);
  p.setPen(QColor(0xd0, 0xa8, 0x40));
  p.drawText(QRect(30, 34, 306, 16), Qt::AlignCenter,
             QStringLiteral("Varnok Hexlar match statistics"));

  // Below the band: a small bar chart of a match, red against blue.
  const int bars[] = {38, 61, 27, 50, 72, 44, 33, 58, 21, 47};
  for (int i = 0; i < 10; ++i) {
    const QColor c = i % 2 ? QColor(0x40, 0x70, 0xe8) : QColor(0xe0, 0x40, 0x40);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(48 + i * 28, 140 - bars[i], 18, bars[i]), 2, 2);
  }
  p.end();
  return ToPalette(image);
}

QImage Icon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);  // no antialiasing, so the sixteen colours stay pure
  const double s = size / 32.0;
  const QPolygonF hex = Hexagon(QPointF(size / 2.0 - 0.5, size / 2.0 - 0.5), 15.5 * s);
  QPainterPath outline;
  outline.addPolygon(hex);
  outline.closeSubpath();
  p.setClipPath(outline);
  p.fillRect(QRectF(0, 0, size / 2.0, size), QColor(kSixteen[9]));
  p.fillRect(QRectF(size / 2.0, 0, size / 2.0, size), QColor(kSixteen[12]));
  p.setClipping(false);
  p.setPen(QPen(QColor(kSixteen[0]), size >= 32 ? 2 : 1));
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(hex);
  // A white flag on a silver pole across the middle.
  p.setPen(QPen(QColor(kSixteen[7]), size >= 32 ? 2 : 1));
  p.drawLine(QPointF(11 * s, 25 * s), QPointF(11 * s, 7 * s));
  QPolygonF cloth;
  cloth << QPointF(12 * s, 7 * s) << QPointF(24 * s, 11 * s) << QPointF(12 * s, 15 * s);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(kSixteen[15]));
  p.drawPolygon(cloth);
  p.end();
  return image;  // the sixteen colours, and transparent corners as an icon mask has them
}

// The desktop's icon, as hexstat.svg draws it on its 32 x 32 grid: the hexagon halved red and
// blue, its dark outline, the pole and the white flag.
QImage SmoothIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);
  const QPolygonF hex = Hexagon(QPointF(16, 16), 14.5);
  QPainterPath outline;
  outline.addPolygon(hex);
  outline.closeSubpath();
  p.setClipPath(outline);
  p.fillRect(QRectF(0, 0, 16, 32), QColor(0xd8, 0x30, 0x30));
  p.fillRect(QRectF(16, 0, 16, 32), QColor(0x30, 0x60, 0xe0));
  p.setClipping(false);
  QPen edge(QColor(0x10, 0x16, 0x24), 1.5);
  edge.setJoinStyle(Qt::RoundJoin);
  p.setPen(edge);
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(hex);
  p.setPen(QPen(QColor(0xe8, 0xe8, 0xe8), 1.5));
  p.drawLine(QPointF(11, 25), QPointF(11, 7));
  QPolygonF cloth;
  cloth << QPointF(12, 7) << QPointF(24, 11) << QPointF(12, 15);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(cloth);
  p.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: draw_images DIRECTORY\n", stderr);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  bool ok = Banner().save(dir + QStringLiteral("/banner.png"));
  ok = Icon(32).save(dir + QStringLiteral("/icon-32.png")) && ok;
  ok = Icon(16).save(dir + QStringLiteral("/icon-16.png")) && ok;
  for (int size : {24, 48, 64, 128, 256}) {
    ok = SmoothIcon(size).save(dir + QStringLiteral("/icon-%1.png").arg(size)) && ok;
  }
  return ok ? 0 : 1;
}
