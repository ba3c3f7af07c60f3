// hexstat-loggen: writes a deterministic synthetic program directory and console log for the
// speed benchmark (scripts/bench). The event wording comes from the example's "between.dat"
// and match log when they are given, topped up with wording of its own to 50 records.
//
// Output in DIR: between.dat, names.dat, header.htm, patterns.txt (the distinct pattern
// texts, markers and empty texts left out, one per line, for grep -F -f) and bench.log; where
// a text holds an 8-bit byte, patterns-rg.txt too: the texts as byte patterns for ripgrep.
//
// With --short the log has the other shape that the benchmark measures: short lines (about
// 30 bytes), nine lines in ten events, a third of the lines in capitals, many with double
// quotes, 8-bit names and a small table of 19 records of its own. With --mixed, a third:
// short lines of another word list and seed, 80 players in three spellings each.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/matcher.h"
#include "base/failure.h"
#include "base/textfile.h"
#include "bench/wording.h"

namespace {

// Writes bench.log in blocks of 1 MiB, cutting the last line at `size` bytes.
class LogWriter {
 public:
  LogWriter(std::string path, std::uint64_t size) : path_(std::move(path)), size_(size) {
    log_ = std::fopen(path_.c_str(), "wb");
    if (!log_) throw hexstat::RunFailure("cannot create \"" + path_ + "\"");
    block_.reserve(1 << 20);
  }
  ~LogWriter() {
    if (log_) std::fclose(log_);
  }
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  bool Full() const { return written_ >= size_ || failed_; }
  std::uint64_t Written() const { return written_; }

  // One line with its line end.
  void Put(const std::string& line) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(line.size(), size_ - written_));
    block_.append(line, 0, n);
    written_ += n;
    if (block_.size() >= (1 << 20)) Flush();
  }

  void Close() {
    Flush();
    const bool closed = std::fclose(log_) == 0;
    log_ = nullptr;
    if (failed_ || !closed) throw hexstat::RunFailure("cannot write \"" + path_ + "\"");
  }

 private:
  void Flush() {
    failed_ = failed_ || std::fwrite(block_.data(), 1, block_.size(), log_) != block_.size();
    block_.clear();
  }

  std::string path_;
  std::uint64_t size_;
  std::FILE* log_ = nullptr;
  std::string block_;
  std::uint64_t written_ = 0;
  bool failed_ = false;
};

using hexstat::bench::OwnWording;
using hexstat::bench::Record;
using hexstat::bench::Wording;

const std::vector<std::string_view> kChat = {
    "gg",
    "nice shot",
    "who has our flag?",
    "defend the base please, they are coming through the water",
    "lol",
    "rofl, that one came out of nowhere",
    "incoming on the left ramp",
    "i need health",
    "brb",
    "shield pickup is back in 10",
    "blue flag carrier is in the tunnel, someone intercept",
    "stop camping the spawn",
    "anyone up for another round after this one?",
    "ping is terrible tonight",
    "thx",
    "get back to defence, we only have two people at home",
    "their carrier is low on armour",
    "omg",
    "i had them at 3 health",
    "nice cap!",
};

const std::vector<std::string_view> kConsole = {
    "]say gg",
    "]name",
    "]connect 192.0.2.17:4400",
    "]exec team.cfg",
    "]bind space jump",
    "]sensitivity 7.5",
    "]colour red",
    "]status",
    "]team red",
    "]record match_0412",
    "]disconnect",
};

const std::vector<std::string_view> kOther = {
    "Time is up.",
    "Match starts in 10 seconds",
    "Server is changing the arena to Foundry",
    "Connection to server lost, retrying",
    "Placing arena props",
    "Receiving arena layout",
    "You are on the RED team",
    "Loading sound files...",
    "Replaying recording foundry_0412",
    "Match has been paused by the server admin",
    "Overtime: 5 minutes added",
    "The server is now running version 2.40",
    "Downloading textures (41 kilobytes)",
};

const std::vector<std::string_view> kJoin = {
    " joined the match",
    " left the match with 14 points",
    " is ready to play",
    " is now known by another name",
};

// Small linear congruential generator: the same log on every machine and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : s_(seed) {}
  std::uint32_t Next() {
    s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(s_ >> 33);
  }
  std::size_t Below(std::size_t n) { return Next() % n; }

 private:
  std::uint64_t s_;
};

// About 60 players, some with the game's 8-bit console characters in their names. Names hold
// no blank, ":", ",", ".", double quote or "'s", so that the fix-ups leave them alone.
std::vector<std::string> PlayerNames(Random& rnd) {
  const std::vector<std::string> stems = {
      "Rook",   "Bishop",  "Pawn",    "Hexer", "Cain",   "Abel",     "Nova",   "Wisp",
      "Brick",  "Talon",   "Vex",     "Zed",   "Raven",  "Gourd",    "Pixel",  "Dross",
      "Mako",   "Kestrel", "Ember",   "Quill", "Lumen",  "Sprocket", "Nettle", "Basalt",
      "Cobalt", "Fennel",  "Juniper", "Orrin", "Tamsin", "Wren"};
  std::vector<std::string> names;
  for (std::size_t i = 0; names.size() < 60; ++i) {
    std::string n = stems[i % stems.size()];
    switch (rnd.Below(4)) {
      case 0:  // console brackets and coloured letters in the high half of the code page
        n = std::string("\x90") + n + "\x91";
        break;
      case 1:
        for (char& c : n) {
          if (rnd.Below(3) == 0) c = static_cast<char>(static_cast<unsigned char>(c) | 0x80);
        }
        break;
      case 2:
        n += "\xC4\xE9";
        break;
      default:
        break;
    }
    if (i >= stems.size()) n += std::to_string(i / stems.size() + 1);
    names.push_back(n);
  }
  return names;
}

std::vector<Record> ReadRecords(const std::string& path) {
  hexstat::InputFile in(path);
  std::vector<Record> records;
  while (!in.AtEnd()) {
    Record r;
    for (std::string& f : r) f = in.ReadField();
    records.push_back(r);
  }
  return records;
}

Record Lowered(const Record& r) {
  Record out;
  for (std::size_t k = 0; k < r.size(); ++k) out[k] = hexstat::ToLower(r[k]);
  return out;
}

// The four locations of the first matching record, by the plain four-searches rule.
struct Hit {
  int record = -1;
  std::array<std::size_t, 4> loc{};
};

Hit FirstMatch(std::string_view word, const std::vector<Record>& lowered) {
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    Hit h;
    for (int k = 0; k < 4; ++k) {
      const std::string& f = lowered[i][k];
      std::size_t pos = hexstat::FindText(word, f, 1);
      if (k % 2 == 0 && pos != 0) pos = hexstat::FindText(word, " ", pos);
      if (f == "(start)") pos = 1;
      if (f == "(end)") pos = word.size() + 1;
      h.loc[k] = pos;
    }
    if (h.loc[0] != 0 && h.loc[1] > h.loc[0] && h.loc[2] > 0 && h.loc[3] > h.loc[2]) {
      h.record = static_cast<int>(i);
      return h;
    }
  }
  return {};
}

// The trimmed span [from, to) of a name, 0-based, in a line of the same length.
std::pair<std::size_t, std::size_t> NameSpan(std::string_view word, std::size_t l, std::size_t r) {
  std::size_t a = l - 1;
  std::size_t b = std::min(r - 1, word.size());
  while (a < b && word[a] == ' ') ++a;
  while (b > a && word[b - 1] == ' ') --b;
  return {a, b};
}

struct Example {
  std::vector<Record> records;
  std::vector<std::string> events;  // lines with \1 and \2 in place of player names
  std::vector<std::string> chat;    // the text after "name: "
  std::vector<std::string> console;
  std::vector<std::string> other;  // examined lines that match no record
};

Example ReadExample(const std::string& dir) {
  Example ex;
  ex.records = ReadRecords(dir + "/between.dat");
  std::vector<Record> lowered;
  for (const Record& r : ex.records) lowered.push_back(Lowered(r));
  hexstat::InputFile log(dir + "/match.log");
  std::set<std::string> seen;
  while (!log.AtEnd()) {
    std::string raw = log.ReadLine();
    if (raw.empty()) continue;
    if (hexstat::SkippedLine(raw)) {
      if (raw[0] == ']') {
        ex.console.push_back(raw);
      } else {
        const std::size_t colon = raw.find(':');
        std::string text = raw.substr(colon + 1);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        if (!text.empty()) ex.chat.push_back(text);
      }
      continue;
    }
    std::string word = raw;
    word.resize(hexstat::NormaliseLine(word.data(), word.size()));
    const Hit h = FirstMatch(word, lowered);
    if (h.record < 0) {
      ex.other.push_back(raw);
      continue;
    }
    std::string line = raw;
    const std::string& type = lowered[h.record][4];
    if (type.rfind("flag", 0) != 0 && word.size() == raw.size()) {
      // Replace the names by placeholders when their spans do not partly overlap.
      auto s1 = NameSpan(word, h.loc[0], h.loc[1]);
      auto s2 = NameSpan(word, h.loc[2], h.loc[3]);
      if (s1 == s2 && s1.first < s1.second) {
        line = raw.substr(0, s1.first) + "\1" + raw.substr(s1.second);
      } else if (s1.second <= s2.first || s2.second <= s1.first) {
        const bool firstLeft = s1.first < s2.first;
        auto left = firstLeft ? s1 : s2;
        auto right = firstLeft ? s2 : s1;
        const char* lmark = firstLeft ? "\1" : "\2";
        const char* rmark = firstLeft ? "\2" : "\1";
        line = raw.substr(0, left.first) + (left.first < left.second ? lmark : "") +
               raw.substr(left.second, right.first - left.second) +
               (right.first < right.second ? rmark : "") + raw.substr(right.second);
      }
    }
    if (seen.insert(line).second) ex.events.push_back(line);
  }
  return ex;
}

// A field as between.dat holds it: quoted, unless it holds a double quote itself.
std::string FieldText(const std::string& f) {
  if (f.find('"') != std::string::npos) return f;
  return "\"" + f + "\"";
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
  if (!out) throw hexstat::RunFailure("cannot write \"" + path + "\"");
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Fill(std::string_view templ, const std::string& n1, const std::string& n2) {
  std::string out;
  out.reserve(templ.size() + n1.size() + n2.size());
  for (char c : templ) {
    if (c == '\1') {
      out += n1;
    } else if (c == '\2') {
      out += n2;
    } else {
      out += c;
    }
  }
  return out;
}

int Usage() {
  std::cerr << "usage: hexstat-loggen [--short | --mixed] DIR SIZE [EXAMPLE_DIR]\n"
               "  SIZE in bytes, or with a K, M or G suffix\n";
  return 2;
}

std::uint64_t ParseSize(const std::string& s) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  std::uint64_t mul = 1;
  if (*end == 'K' || *end == 'k') mul = 1ULL << 10;
  if (*end == 'M' || *end == 'm') mul = 1ULL << 20;
  if (*end == 'G' || *end == 'g') mul = 1ULL << 30;
  if (v <= 0 || end == s.c_str()) return 0;
  return static_cast<std::uint64_t>(v * static_cast<double>(mul));
}

}  // namespace

// The data files beside a log: the pattern table and the texts grep looks for.
void WriteTable(const std::string& dir, const std::vector<Record>& records) {
  std::string between;
  std::set<std::string> texts;
  for (const Record& r : records) {
    for (int k = 0; k < 5; ++k) {
      if (k > 0) between += ',';
      between += FieldText(r[k]);
    }
    between += "\r\n";
    for (int k = 0; k < 4; ++k) {
      const std::string t = hexstat::ToLower(r[k]);
      if (!t.empty() && t != "(start)" && t != "(end)") texts.insert(t);
    }
  }
  WriteFile(dir + "/between.dat", between);
  std::string patterns;
  for (const std::string& t : texts) patterns += t + "\n";
  WriteFile(dir + "/patterns.txt", patterns);
  // ripgrep takes no 8-bit byte in a fixed text: for such texts, the same as byte patterns.
  bool eightBit = false;
  std::string regexes;
  for (const std::string& t : texts) {
    for (const char c : t) {
      const auto u = static_cast<unsigned char>(c);
      eightBit = eightBit || u >= 0x80;
      if (u >= 0x80 || std::string_view("\\.+*?()|[]{}^$#&-~").find(c) != std::string_view::npos) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", u);
        regexes += hex;
      } else {
        regexes += c;
      }
    }
    regexes += "\n";
  }
  if (eightBit) WriteFile(dir + "/patterns-rg.txt", regexes);
  std::cout << records.size() << " records, " << texts.size() << " distinct pattern texts, ";
}

// The short-line shape: events of a few words, a third in capitals, quotes in many.
int ShortShape(const std::string& dir, std::uint64_t size) {
  const std::vector<Wording> wording = {
      {{"(start)", " shot ", "shot ", "(end)", "kill"}, "\1 shot \2"},
      {{"(start)", " fragged ", "fragged ", "(end)", "kill"}, "\1 fragged \2"},
      {{"by ", "(end)", "(start)", " was hit by ", "kill"}, "\2 was hit by \1"},
      {{"(start)", " got ", "got ", "(end)", "kill"}, "\1 got \2"},
      {{"(start)", " yelled ", "at ", "(end)", "kill"}, "\1 yelled \"gg\" at \2"},
      {{"(start)", " sniped ", "sniped ", "(end)", "kill"}, "\1 sniped \2"},
      {{"(start)", " ate ", "ate ", "(end)", "kill"}, "\1 ate \2"},
      {{"(start)", " betrayed ", "betrayed ", "(end)", "teamkill"}, "\1 betrayed \2"},
      {{"(start)", " took the red flag", "(start)", " took the red flag", "blueflag"},
       "\1 took the RED flag"},
      {{"(start)", " took the blue flag", "(start)", " took the blue flag", "redflag"},
       "\1 took the BLUE flag"},
      {{"(start)", " capped for red", "(start)", " capped for red", "redcapture"},
       "\1 capped for RED"},
      {{"(start)", " capped for blue", "(start)", " capped for blue", "bluecapture"},
       "\1 capped for BLUE"},
      {{"the ", " flag returned", "(start)", "(end)", "flagreturn"}, "The RED flag returned"},
      {{"the ", " flag fell", "(start)", "(end)", "flagdrop"}, "The BLUE flag fell"},
      {{"(start)", " fell", "(start)", " fell", "suicide"}, "\1 fell"},
      {{"(start)", " drowned", "(start)", " drowned", "suicide"}, "\1 drowned"},
      {{"(start)", " burned", "(start)", " burned", "suicide"}, "\1 burned \"ouch\""},
      {{"(start)", " cried ", "(start)", " cried ", "suicide"}, "\1 cried \"off my field!!!\""},
      {{"(start)", " joined", "(start)", " joined", "join"}, "\1 joined"},
  };
  std::vector<Record> records;
  for (const Wording& w : wording) records.push_back(w.record);
  WriteTable(dir, records);
  WriteFile(dir + "/header.htm", "<HTML><BODY><TABLE>\r\n");
  WriteFile(dir + "/names.dat", "zedrik0\r\n<B>Zed</B>\r\n");

  Random rnd(20261222);
  std::vector<std::string> players;
  const char* const stems[] = {"Zedrik", "Axolotl", "Bonsai", "Cypher",  "Deedee",
                               "Elixir", "Foxtrot", "Gustav", "Halberd", "Ivory"};
  for (int i = 0; i < 40; ++i) {
    std::string n = stems[i % 10];
    if (i % 3 == 0) n += "\xC4";
    if (i % 4 == 1) n = "\x90" + n + "\x91";
    if (i % 2 == 0) n = "[hx]" + n;
    n += std::to_string(i / 10);
    players.push_back(n);
  }
  const std::vector<std::string> other = {"]status", "Axolotl0: gg", "Bonsai1: lol", "Time is up."};

  const std::string logPath = dir + "/bench.log";
  LogWriter log(logPath, size);
  while (!log.Full()) {
    std::string line;
    if (rnd.Below(10) == 0) {
      line = other[rnd.Below(other.size())];
    } else {
      const std::string& p1 = players[rnd.Below(players.size())];
      const std::string& p2 = players[rnd.Below(players.size())];
      line = Fill(wording[rnd.Below(wording.size())].line, p1, p2);
    }
    if (rnd.Below(3) == 0) line = hexstat::ToUpper(line);
    line += '\n';
    log.Put(line);
  }
  log.Close();
  std::cout << players.size() << " players, " << log.Written() << " bytes\n";
  return 0;
}

// The mixed shape: short event lines again, but of another word list and seed, with 80
// players written in three letter cases each (240 spellings, which lowering folds to 80),
// 8-bit bytes in names and wording, and pattern texts from two bytes long to over thirty.
// The team kill's third text "sold out " is located at its inner blank, so its victims are
// named "out <player>": the table holds 160 names, and 126 players would overfill it.
int MixedShape(const std::string& dir, std::uint64_t size) {
  const std::vector<Wording> wording = {
      {{"(start)", " hit ", "hit ", "(end)", "kill"}, "\1 hit \2"},
      {{"(start)", " owned ", "owned ", "(end)", "kill"}, "\1 owned \2"},
      {{"(start)", " \xE9pingled ", "\xE9pingled ", "(end)", "kill"}, "\1 \xC9pingled \2"},
      {{"(start)", " was disintegrated by the orbital strike of ", "of ", "(end)", "kill"},
       "\2 was disintegrated by the orbital strike of \1"},
      {{"(start)", " ko ", "ko ", "(end)", "kill"}, "\1 KO \2"},
      {{"(start)", " stabbed ", "stabbed ", ", twice", "kill"}, "\1 stabbed \2, twice"},
      {{"(start)", " vs ", "vs ", " (won)", "kill"}, "\1 vs \2 (won)"},
      {{"(start)", " sold out ", "sold out ", "(end)", "teamkill"}, "\1 sold out \2"},
      {{"(start)", " lifted the red banner", "(start)", " lifted the red banner", "blueflag"},
       "\1 lifted the Red banner"},
      {{"(start)", " lifted the blue banner", "(start)", " lifted the blue banner", "redflag"},
       "\1 lifted the Blue banner"},
      {{"(start)", " scored for red", "(start)", " scored for red", "redcapture"},
       "\1 scored for Red"},
      {{"(start)", " scored for blue", "(start)", " scored for blue", "bluecapture"},
       "\1 scored for Blue"},
      {{"the ", " banner is home", "(start)", "(end)", "flagreturn"}, "The red banner is home"},
      {{"the ", " banner lies on the ground", "(start)", "(end)", "flagdrop"},
       "The blue banner lies on the ground"},
      {{"(start)", " ran out of air in the flooded tunnels", "(start)",
        " ran out of air in the flooded tunnels", "suicide"},
       "\1 ran out of air in the flooded tunnels"},
      {{"(start)", " \xA4", "(start)", " \xA4", "suicide"}, "\1 \xA4"},
      {{"(start)", " entered", "(start)", " entered", "join"}, "\1 entered"},
  };
  std::vector<Record> records;
  for (const Wording& w : wording) records.push_back(w.record);
  WriteTable(dir, records);
  WriteFile(dir + "/header.htm", "<HTML><BODY><TABLE>\r\n");
  WriteFile(dir + "/names.dat", "qara0\r\n<B>Qara</B>\r\n");

  Random rnd(7140319);
  const char* const syllables[] = {"qa", "ru", "\xF6l", "mi", "ze", "th", "\xE5k", "no",
                                   "vi", "sh", "\xFC",  "do", "ka", "le", "py",    "x\xE6"};
  std::vector<std::string> players;  // distinct once lowered, none with a blank
  for (int i = 0; i < 80; ++i) {
    std::string n = syllables[i % 16];
    n += syllables[(i / 16 + 3 * i) % 16];
    n += std::to_string(i);
    if (i % 5 == 0) n = "\x8F" + n;
    players.push_back(n);
  }
  // Each name in a few letter cases, so that the log holds several hundred spellings; 8-bit
  // letters keep their case, as the game lowers ASCII letters alone.
  auto upper = [](std::string s, std::size_t count) {
    for (std::size_t k = 0; k < std::min(count, s.size()); ++k) {
      if (s[k] >= 'a' && s[k] <= 'z') s[k] = static_cast<char>(s[k] - 'a' + 'A');
    }
    return s;
  };
  auto spelled = [&](const std::string& n) {
    switch (rnd.Below(4)) {
      case 0:
        return upper(n, n.size());
      case 1:
        return upper(n, 2);
      default:
        return n;
    }
  };
  const std::vector<std::string> other = {"]say gg", "Qaru3: nice", "Round over.", "]kill",
                                          "Arena: Cistern \xB7 5 min"};

  const std::string logPath = dir + "/bench.log";
  LogWriter log(logPath, size);
  while (!log.Full()) {
    std::string line;
    if (rnd.Below(8) == 0) {
      line = other[rnd.Below(other.size())];
    } else {
      const std::string p1 = spelled(players[rnd.Below(players.size())]);
      const std::string p2 = spelled(players[rnd.Below(players.size())]);
      line = Fill(wording[rnd.Below(wording.size())].line, p1, p2);
    }
    line += rnd.Below(4) == 0 ? "\r\n" : "\n";
    log.Put(line);
  }
  log.Close();
  std::cout << players.size() << " players, " << log.Written() << " bytes\n";
  return 0;
}

int main(int argc, char** argv) {
  const bool shortShape = argc > 1 && std::string_view(argv[1]) == "--short";
  const bool mixedShape = argc > 1 && std::string_view(argv[1]) == "--mixed";
  if (shortShape || mixedShape) {
    --argc;
    ++argv;
  }
  if (argc < 3 || argc > 4) return Usage();
  const std::string dir = argv[1];
  const std::uint64_t size = ParseSize(argv[2]);
  if (size == 0) return Usage();
  const std::string exampleDir = argc == 4 ? argv[3] : "";

  try {
    if (shortShape) return ShortShape(dir, size);
    if (mixedShape) return MixedShape(dir, size);
    Example ex;
    if (!exampleDir.empty()) ex = ReadExample(exampleDir);

    // The example's records first, then our own until there are 50.
    std::vector<Record> records = ex.records;
    std::vector<std::string> events = ex.events;
    std::set<Record> have;
    for (const Record& r : records) have.insert(Lowered(r));
    for (const Wording& w : OwnWording()) {
      if (records.size() >= 50) break;
      if (!have.insert(Lowered(w.record)).second) continue;
      records.push_back(w.record);
      events.push_back(w.line);
    }
    if (records.size() > 50) records.resize(50);

    WriteTable(dir, records);

    std::string header = exampleDir.empty() ? std::string() : ReadWhole(exampleDir + "/header.htm");
    if (header.empty()) {
      header =
          "<HTML><HEAD><TITLE>Match</TITLE></HEAD><BODY>\r\n<TABLE>\r\n<TR><TH>#</TH><TH>Name"
          "</TH><TH>Kills</TH><TH>Deaths</TH><TH>Grabs</TH><TH>Caps</TH><TH>Carrier</TH>"
          "<TH>Formula</TH></TR>\r\n";
    }
    WriteFile(dir + "/header.htm", header);
    std::string names = exampleDir.empty() ? std::string() : ReadWhole(exampleDir + "/names.dat");
    if (names.empty()) names = "rook\r\n<B>Rook</B>\r\n";
    WriteFile(dir + "/names.dat", names);

    Random rnd(20260412);
    const std::vector<std::string> players = PlayerNames(rnd);
    std::vector<std::string> chat(kChat.begin(), kChat.end());
    chat.insert(chat.end(), ex.chat.begin(), ex.chat.end());
    std::vector<std::string> console(kConsole.begin(), kConsole.end());
    console.insert(console.end(), ex.console.begin(), ex.console.end());
    std::vector<std::string> other(kOther.begin(), kOther.end());
    other.insert(other.end(), ex.other.begin(), ex.other.end());

    const std::string logPath = dir + "/bench.log";
    LogWriter log(logPath, size);
    while (!log.Full()) {
      const std::string& p1 = players[rnd.Below(players.size())];
      std::size_t second = rnd.Below(players.size() - 1);
      if (&players[second] >= &p1) ++second;  // nobody kills himself by a weapon's wording
      const std::string& p2 = players[second];
      const std::size_t kind = rnd.Below(100);
      std::string line;
      if (kind < 55) {  // events make up most of a match log
        line = Fill(events[rnd.Below(events.size())], p1, p2);
      } else if (kind < 75) {
        line = p1 + ": " + chat[rnd.Below(chat.size())];
      } else if (kind < 85) {
        line = console[rnd.Below(console.size())];
      } else if (kind < 92) {
        line = p1 + std::string(kJoin[rnd.Below(kJoin.size())]);
      } else {
        line = other[rnd.Below(other.size())];
      }
      line += '\n';
      log.Put(line);
    }
    log.Close();
    std::cout << events.size() << " event wordings, " << players.size() << " players, "
              << log.Written() << " bytes\n";
  } catch (const std::exception& failure) {
    std::cerr << "hexstat-loggen: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
