// The trace log and the error file that every process of a service-pack run writes.
#include "common/sp_log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/win/support/run_program.h"
#include "tests/win/support/temp_folder_override.h"

namespace {

// Splits on CRLF only, so a bare LF stays inside a line. A trailing CRLF adds no empty line: for
// "a\r\nb\r\n" the loop takes "a", then "b", then start reaches 6, the size, and it stops with two
// lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST(ErrorFile, NumbersEveryErrorAndReturnsTheLast) {
    TempDir dir;
    TempFolderOverride temp(dir.Path());
    const std::string file = dir.Path() + "SpError.txt";
    // A missing file and a file without an ERROR section both count as zero errors.
    EXPECT_EQ(GetNumberOfErrors(file), 0);   // no file at all
    EXPECT_EQ(GetErrors(file), "No error txt found in SpError.txt");
    dir.Write("SpError.txt", "[OTHER]\r\nx=1\r\n");
    EXPECT_EQ(GetNumberOfErrors(file), 0);   // no section "ERROR"

    WriteErrors(file, "first");
    WriteErrors(file, "second");
    WriteErrors(file, "Update SQL Agent error!");
    EXPECT_EQ(GetNumberOfErrors(file), 3);
    // The answer is the text of the highest-numbered error, here the third.
    EXPECT_EQ(GetErrors(file), "Update SQL Agent error!");
    const std::string text = dir.Read("SpError.txt");
    EXPECT_NE(text.find("NUMBEROFERRORS=3"), std::string::npos);
    EXPECT_NE(text.find("ERROR1=first"), std::string::npos);
    EXPECT_NE(text.find("ERROR2=second"), std::string::npos);
    EXPECT_NE(text.find("[OTHER]"), std::string::npos);   // what else the file holds stays

    // Each error is logged too.
    std::vector<std::string> lines = Lines(dir.Read("OVSPsetup.LOG"));
    // Only the three WriteErrors calls have written log lines so far; each line opens with a
    // 24-character timestamp.
    ASSERT_EQ(lines.size(), 3u);
    // Cutting at 24 skips the timestamp and leaves the " --> " separator and the message.
    EXPECT_EQ(lines[2].substr(24), " --> ERROR: Update SQL Agent error!");

    // A count without its text reads as the missing-text answer; a long text is cut at 259 characters.
    IncreaseNumberOfErrors(file);
    EXPECT_EQ(GetErrors(file), "No error txt found in SpError.txt");
    WriteErrors(file, std::string(300, 'e'));
    // 300 characters go in and 259 are read back.
    EXPECT_EQ(GetErrors(file), std::string(259, 'e'));
}

TEST(TraceLog, LinesCarryTheTimeAndAreAppendedByEveryWriter) {
    TempDir dir;
    // A temporary folder that does not exist yet, two levels deep: the first line creates it.
    const std::string folder = dir.Path() + "a\\b\\";
    TempFolderOverride temp(folder);
    EXPECT_EQ(SpLogPath(), folder + "OVSPsetup.LOG");
    {
        TraceScope trace("CDiruzevaApp::ProcessCommandLine");
        WriteToOVSpLog("INFO: plain");
        WriteErrorToOVSpLog("broken");
        WriteWarningToOVSpLog("odd");
    }
    // On the heap so the scope ends exactly at the delete; EndWith replaces the default "- End"
    // line with its own text.
    TraceScope* special = new TraceScope("CDiruzevaApp::RunSetupForLowerThanIE5");
    special->EndWith("CDiruzevaApp::RunSetupForLowerThanIE5 - No product to update - End");
    delete special;
    {
        TraceScope failed("CDiruzevaApp::SetAndCheckSettings");
        // An empty end text suppresses the end line, so this scope logs only its Start line.
        failed.EndWith("");   // no end line at all
    }

    std::vector<std::string> lines = Lines(dir.Read("a\\b\\OVSPsetup.LOG"));
    const std::vector<std::string> expected = {
        "CDiruzevaApp::ProcessCommandLine - Start", "INFO: plain", "ERROR: broken", "WARNING: odd",
        "CDiruzevaApp::ProcessCommandLine - End", "CDiruzevaApp::RunSetupForLowerThanIE5 - Start",
        "CDiruzevaApp::RunSetupForLowerThanIE5 - No product to update - End",
        "CDiruzevaApp::SetAndCheckSettings - Start"};
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each line must be longer than 29 characters: 24 for the timestamp plus 5 for " --> ", so
        // the substr calls below stay in range.
        ASSERT_GT(lines[i].size(), 29u);
        EXPECT_EQ(lines[i].substr(24, 5), " --> ");
        EXPECT_EQ(lines[i].substr(29), expected[i]);
    }
    // The ctime form: "Wed Jan  2 09:05:00 2002".
    struct tm when = {};
    // tm_year counts from 1900 (102 gives 2002), tm_mon counts from 0 (0 is January) and tm_wday 3
    // is Wednesday. tm_sec stays 0 from the zero initialiser.
    when.tm_year = 102;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_wday = 3;
    when.tm_hour = 9;
    when.tm_min = 5;
    // The single-digit day is padded with a space, which gives the double space after "Jan".
    EXPECT_EQ(SpLogTime(when), "Wed Jan  2 09:05:00 2002");
    // In the ctime form, index 3 falls after the weekday and index 19 after the time, so a real
    // log line must have spaces at those positions too.
    EXPECT_EQ(lines[0][3], ' ');
    EXPECT_EQ(lines[0][19], ' ');
}

// 4 threads times 50 lines must give exactly 200 lines. Each line must begin with " --> thread "
// right after its timestamp, so no line was interleaved with another.
TEST(TraceLog, LinesFromSeveralThreadsAreNeitherLostNorMixed) {
    TempDir dir;
    TempFolderOverride temp(dir.Path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) WriteToOVSpLog("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (std::thread& thread : threads) thread.join();
    std::vector<std::string> lines = Lines(dir.Read("OVSPsetup.LOG"));
    ASSERT_EQ(lines.size(), 200u);
    for (const std::string& line : lines) EXPECT_EQ(line.substr(24, 12), " --> thread ") << line;
}

TEST(LastErrorText, FitsTheBufferOrIsEmpty) {
    // ERROR_FILE_NOT_FOUND is 2, so the text ends with the code in hex, " (0x2)".
    EXPECT_EQ(GetLastErrorText(ERROR_FILE_NOT_FOUND).substr(GetLastErrorText(ERROR_FILE_NOT_FOUND).size() - 6),
              " (0x2)");
    const std::string full = GetLastErrorText(ERROR_FILE_NOT_FOUND);
    char buffer[512];
    EXPECT_EQ(std::string(GetLastErrorText(buffer, sizeof buffer, ERROR_FILE_NOT_FOUND)), full);
    EXPECT_EQ(full.find('\n'), std::string::npos);
    // A 5-character buffer cannot hold the text, so the buffer form gives an empty string rather
    // than a cut-off one.
    EXPECT_EQ(std::string(GetLastErrorText(buffer, 5, ERROR_FILE_NOT_FOUND)), "");
}

}  // namespace
