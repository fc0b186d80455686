// The console: redirected text passes unchanged; on a terminal, progress lines are held back and
// coalesced, yet what the terminal finally shows is what drawing every line would show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/console.h"

namespace {

std::string written;
uint32_t now_ms = 0;
bool refuse = false;

bool record(const char* data, size_t size) {
  if (refuse) return false;
  written.append(data, size);
  return true;
}
uint32_t clock_now() { return now_ms; }

// The screen a terminal shows for `text`: lines, with a carriage return going back to the
// start of the current line and later characters overwriting earlier ones.
std::vector<std::string> screen(const std::string& text) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column < line.size()) {
        line[column] = c;
      } else {
        line.push_back(c);
      }
      ++column;
    }
  }
  return lines;
}

const std::string kBlank = std::string(75, ' ') + "\r";

// A run's console text as progress and plain writes: (is_progress, text).
const std::vector<std::pair<bool, std::string>> kScript = {
    {true, kBlank},
    {true, "T:    0Mb F:  0.0%  folder/first-file-with-a-long-name.bin\r"},
    {true, "T:    0Mb F:  0.0%\r"},
    {true, "T:    1Mb F: 25.0%\r"},
    {true, "T:    2Mb F: 50.0%\r"},
    {false, "Error reading file folder/first-file-with-a-long-name.bin at pos 3\n"},
    {true, kBlank},
    {true, "T:    3Mb F:  0.0%  b\r"},
    {true, kBlank},
    {true, "T:    3Mb F:  0.0%  c\r"},
    {true, "T:100000Mb F: 50.0%\r"},
    {true, "T:    4Mb F: 75.0%\r"},
};

std::string play(bool terminal, uint32_t step_ms) {
  written.clear();
  now_ms = 1000;
  refuse = false;
  {
    StdoutConsole console(StdoutConsole::Device{terminal, record, clock_now});
    for (const auto& [progress, text] : kScript) {
      if (progress) {
        console.progress(text.data(), text.size());
      } else {
        console.write(text);
      }
      now_ms += step_ms;
    }
  }
  return written;
}

std::string all_text() {
  std::string out;
  for (const auto& piece : kScript) out += piece.second;
  return out;
}

TEST(Console, RedirectedTextIsExactlyWhatWasWritten) { EXPECT_EQ(all_text(), play(false, 0)); }

TEST(Console, TerminalShowsTheSameScreenWithFewerLines) {
  for (uint32_t step : {0u, 10u, 60u}) {
    const std::string shown = play(true, step);
    EXPECT_EQ(screen(all_text()), screen(shown)) << "step " << step << " ms";
    if (step == 0) {
      EXPECT_LT(shown.size(), all_text().size());
    }
  }
}

TEST(Console, AFailedWriteIsRememberedAndLaterTextDropped) {
  written.clear();
  refuse = true;
  StdoutConsole console(StdoutConsole::Device{true, record, clock_now});
  console.write("lost\n");
  EXPECT_TRUE(console.failed());
  refuse = false;
  console.write("dropped\n");
  EXPECT_EQ("", written);
}

}  // namespace

namespace {

TEST(Console, ClearingBlanksTheWidestProgressTextOnTheLine) {
  const struct {
    const char* name;
    bool terminal;
    std::vector<std::string> progress;
    std::string expected;
  } cases[] = {
      {"terminal",
       true,
       {"T:    0Mb F:  0.0%  a/long-name\r", "T:    1Mb\r"},
       "T:    0Mb F:  0.0%  a/long-name\rT:    1Mb\r\r" + std::string(31, ' ') + "\r"},
      {"terminal_without_progress", true, {}, ""},
      {"redirected", false, {"T:    1Mb\r"}, "T:    1Mb\r"},
  };
  for (const auto& c : cases) {
    written.clear();
    now_ms = 1000;
    refuse = false;
    StdoutConsole console(StdoutConsole::Device{c.terminal, record, clock_now});
    for (const std::string& text : c.progress) {
      console.progress(text.data(), text.size());
      now_ms += 100;
    }
    console.clear_progress();
    console.flush();
    EXPECT_EQ(c.expected, written) << c.name;
    // A line written after the clearing starts on a clean line, and needs no clearing after it.
    written.clear();
    console.write("Error opening file x\n");
    console.clear_progress();
    console.flush();
    EXPECT_EQ("Error opening file x\n", written) << c.name;
  }
}

}  // namespace
