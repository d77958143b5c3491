// The job queue: its directory below the server's home, and the calls into the server's core library
// (a stand-in that records what it receives and answers as told).
#include "tackle/job_queue.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/win/support/registry_sandbox.h"
#include "tests/win/support/run_program.h"

namespace {

// The HOME value under this key names the server's home folder; each test sets it through the
// registry sandbox.
const char kPathKey[] = "SOFTWARE\\Orvindel\\Lumora Norvale Backup\\Base\\Path";

// True only for an existing directory, so a plain file with the queue's name does not count.
bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(JobQueue, ExistsOnlyAsADirectoryBelowTheServerHome) {
    RegistrySandbox sandbox;
    TempDir home;
    // No server: no queue, no path, and deleting touches nothing.
    EXPECT_EQ(CJobQueue::QueueExists(), 0);
    // An object answers the same as the static check here, because both are taken with no server
    // configured.
    EXPECT_EQ(CJobQueue().Exists(), 0);
    EXPECT_EQ(CJobQueue::GetPath(), "");
    // With nothing to delete, DeleteQueue still reports success.
    EXPECT_EQ(CJobQueue::DeleteQueue(), 1);

    sandbox.SetString(kPathKey, "HOME", home.Path());   // with its trailing backslash
    const std::string queue = home.Path() + "00000001.QSD";
    // The queue's name is appended to HOME with no separator added, which is why the value here
    // keeps its trailing backslash.
    EXPECT_EQ(CJobQueue::GetPath(), queue);
    EXPECT_EQ(CJobQueue::QueueExists(), 0);
    home.Write("00000001.QSD", "a file of that name is not a queue");
    EXPECT_EQ(CJobQueue::QueueExists(), 0);
    DeleteFileA(queue.c_str());

    // A nested folder and a read-only file are added so that DeleteQueue has to remove the tree
    // recursively, read-only entries included.
    ASSERT_TRUE(CreateDirectoryA(queue.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((queue + "\\JOBS").c_str(), nullptr));
    home.Write("00000001.QSD\\JOBS\\job1.dat", "job");
    home.Write("00000001.QSD\\queue.idx", "index");
    SetFileAttributesA((queue + "\\queue.idx").c_str(), FILE_ATTRIBUTE_READONLY);
    // A file beside the queue must survive the deletion.
    home.Write("keep.txt", "beside the queue");
    EXPECT_EQ(CJobQueue::QueueExists(), 1);
    CJobQueue withQueue;
    EXPECT_EQ(withQueue.Exists(), 1);

    EXPECT_EQ(CJobQueue::DeleteQueue(), 1);
    EXPECT_FALSE(IsDirectory(queue));
    EXPECT_EQ(CJobQueue::QueueExists(), 0);
    EXPECT_EQ(withQueue.Exists(), 1);   // taken at construction
    EXPECT_TRUE(home.Exists("keep.txt"));
}

TEST(JobQueue, HomeOfAnEarlierProductGenerationCounts) {
    RegistrySandbox sandbox;
    TempDir home;
    sandbox.SetString("SOFTWARE\\Pellamar\\Norvale\\CurrentVersion\\Path", "HOME", home.Path() + "server");
    // The HOME value under this older key has no trailing backslash, yet the path still gets one
    // before the queue name.
    EXPECT_EQ(CJobQueue::GetPath(), home.Path() + "server\\00000001.QSD");
    sandbox.SetString("SOFTWARE\\Orvindel\\NorvaleIT\\Base\\Path", "HOME", home.Path() + "newer");
    // Once the newer key holds a value, it takes precedence over the older key.
    EXPECT_EQ(CJobQueue::GetPath(), home.Path() + "newer\\00000001.QSD");
}

// The stand-in core library as loaded from one folder (the test keeps it loaded, so the queue's own
// load of the same file shares its record).
class FakeCore {
public:
    explicit FakeCore(const std::string& folder) {
        const std::string file = folder + "NVCORE.DLL";
        // Any failed step leaves the function pointers null, so Ready answers false.
        if (!CopyFileA((BinDir() + "fake_nvcore.dll").c_str(), file.c_str(), FALSE)) return;
        module_ = LoadLibraryA(file.c_str());
        if (!module_) return;
        answer_ = reinterpret_cast<void(WINAPI*)(long)>(
            reinterpret_cast<void*>(GetProcAddress(module_, "FakeCoreAnswer")));
        calls_ = reinterpret_cast<unsigned long(WINAPI*)(char*, unsigned long)>(
            reinterpret_cast<void*>(GetProcAddress(module_, "FakeCoreCalls")));
    }
    ~FakeCore() {
        if (module_) FreeLibrary(module_);
    }
    bool Ready() const { return answer_ && calls_; }
    void Answer(long value) { answer_(value); }
    std::string Calls() {
        char buf[4096];
        // Whatever the library recorded is read into a 4096-byte buffer.
        calls_(buf, sizeof buf);
        return buf;
    }

private:
    HMODULE module_ = nullptr;
    void(WINAPI* answer_)(long) = nullptr;
    unsigned long(WINAPI* calls_)(char*, unsigned long) = nullptr;
};

TEST(JobQueue, CallsTheCoreLibraryOfTheServerHome) {
    RegistrySandbox sandbox;
    TempDir home;
    sandbox.SetString(kPathKey, "HOME", home.Path());
    FakeCore core(home.Path());
    ASSERT_TRUE(core.Ready());

    char server[] = "SRV1";
    char name[] = "Nightly";
    char data[] = "payload";
    // Zeroed 16-byte buffers are passed as the queue structures; the library writes a four-letter
    // marker at the start of each.
    unsigned char items[16] = {};
    unsigned char info[16] = {};
    unsigned long found = 0;
    unsigned long id = 0;
    char queueName[32] = {};
    unsigned long queueSize = sizeof queueName;

    EXPECT_EQ(CJobQueue::GetQueueJobs(server, 100, reinterpret_cast<tagQJOBITEM*>(items), 5, &found,
                                      reinterpret_cast<tagQUEUEINFO*>(info)),
              1);
    // The library sets the found count to 6, one more than the 5 requested.
    EXPECT_EQ(found, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(items), 4), "ITEM");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 4), "INFO");
    EXPECT_EQ(CJobQueue::AddQueueJob(server, name, 7, data, 7, &id), 1);
    EXPECT_EQ(id, 4711u);
    EXPECT_EQ(CJobQueue::DeleteQueueJob(server, 8, 9), 1);
    EXPECT_EQ(CJobQueue::GetDefaultQueue(server, queueName, &queueSize), 1);
    EXPECT_STREQ(queueName, "AQ_PELL");
    EXPECT_EQ(queueSize, 7u);
    EXPECT_EQ(CJobQueue::GetQueueJobStatus(3, 4), 0);   // the library's own answer
    // The library records one line per call, giving the function name and its arguments; the
    // default-queue call passes the buffer size of 32.
    EXPECT_EQ(core.Calls(),
              "QSIGetQJobItemList SRV1 100 5\n"
              "NVAddQueueJob SRV1 Nightly 7 payload 7\n"
              "QSIDeleteJob SRV1 8 9\n"
              "NVGetDefaultQueue SRV1 32\n"
              "QSIMapJobStatus 3 4\n");

    // Any other answer is a failure; the status passes through.
    core.Answer(5);
    EXPECT_EQ(CJobQueue::GetQueueJobs(server, 100, nullptr, 0, &found, nullptr), 0);
    EXPECT_EQ(CJobQueue::AddQueueJob(server, name, 1, data, 1, &id), 0);
    EXPECT_EQ(CJobQueue::DeleteQueueJob(server, 1, 2), 0);
    EXPECT_EQ(CJobQueue::GetDefaultQueue(server, queueName, &queueSize), 0);
    // The status call returns the library's answer as it is, while the other calls map any answer
    // other than success to 0.
    EXPECT_EQ(CJobQueue::GetQueueJobStatus(1, 1), 5);
}

// CreateQueue loads the library from the folder it is given, not from the server home, and passes
// both folders to it.
TEST(JobQueue, CreatesTheQueueThroughTheLibraryOfTheGivenFolder) {
    RegistrySandbox sandbox;
    TempDir home;
    TempDir setup;
    sandbox.SetString(kPathKey, "HOME", home.Path() + "Server");
    FakeCore homeCore(home.Path());
    FakeCore setupCore(setup.Path());
    ASSERT_TRUE(homeCore.Ready() && setupCore.Ready());
    std::string folder = setup.Path();

    const struct {
        long answer;
        int expected;
    } cases[] = {{0, 1}, {-1, 1}, {1, 0}, {-2, 0}};
    for (const auto& c : cases) {
        setupCore.Answer(c.answer);
        EXPECT_EQ(CJobQueue::CreateQueue(&folder[0]), c.expected) << c.answer;
    }
    const std::string line = "QSICreateQueue 0 AQ_PELL 0 " + setup.Path() + " " + home.Path() + "Server\n";
    // Four calls, one per case, all go to the given folder's library; the home folder's copy is
    // never called.
    EXPECT_EQ(setupCore.Calls(), line + line + line + line);
    EXPECT_EQ(homeCore.Calls(), "");
}

TEST(JobQueue, MissingLibraryOrExportAnswersFailure) {
    RegistrySandbox sandbox;
    TempDir home;
    char server[] = "SRV1";
    unsigned long number = 0;
    char text[8] = {};
    std::string folder = home.Path();
    const auto expectFailures = [&](const char* what) {
        // With no usable library, the status call answers 2 while every other call answers 0.
        EXPECT_EQ(CJobQueue::GetQueueJobStatus(1, 2), 2) << what;
        EXPECT_EQ(CJobQueue::GetQueueJobs(server, 0, nullptr, 0, &number, nullptr), 0) << what;
        EXPECT_EQ(CJobQueue::AddQueueJob(server, server, 0, text, 0, &number), 0) << what;
        EXPECT_EQ(CJobQueue::DeleteQueueJob(server, 0, 0), 0) << what;
        EXPECT_EQ(CJobQueue::GetDefaultQueue(server, text, &number), 0) << what;
        EXPECT_EQ(CJobQueue::CreateQueue(&folder[0]), 0) << what;
    };
    // The failures are checked first with no HOME set, then with HOME set but no library in it,
    // then with a library that lacks the exports.
    expectFailures("no server");
    sandbox.SetString(kPathKey, "HOME", home.Path());
    expectFailures("no library");
    // A library of that name without the queue functions.
    ASSERT_TRUE(CopyFileA((BinDir() + "gauge.dll").c_str(), (home.Path() + "NVCORE.DLL").c_str(), FALSE));
    expectFailures("no exports");
}

}  // namespace
