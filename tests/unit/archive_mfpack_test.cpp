// The native archive tool on what the Unix file system adds: links in the way of its outputs, and
// pipes and devices where a file is expected.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/archive_mfpack_XXXXXX";
        m_path = mkdtemp(pattern);
        m_path += "/";
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& Path() const { return m_path; }
    void Write(const std::string& name, const std::string& data) const {
        std::ofstream(m_path + name, std::ios::binary) << data;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(m_path + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};

std::string Text(size_t size, unsigned seed) {
    static const char* words[] = {"setup ", "engine ", "volume ", "member\n", "pack "};
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < size) out += words[random() % 5];
    out.resize(size);
    return out;
}

// Exit code of mfpack run in the folder; a run that blocks (a pipe opened with nobody at the other
// end) is ended after 20 seconds and gives 124.
int Mfpack(const std::string& arguments, const std::string& dir) {
    std::string command = "cd '" + dir + "' && timeout 20 '" MFPACK_PATH "' " + arguments + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(ArchiveTool, LinksInTheWayOfAnOutputAreReplacedNotFollowed) {
    TempDir dir;
    std::string text = Text(30000, 1);
    dir.Write("readme.txt", text);
    dir.Write("victim", "outside the output folder");
    ASSERT_EQ(Mfpack("c pack.mfa readme.txt", dir.Path()), 0);
    ASSERT_EQ(mkdir((dir.Path() + "out").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir.Path() + "victim").c_str(), (dir.Path() + "out/readme.txt").c_str()), 0);
    ASSERT_EQ(symlink((dir.Path() + "victim").c_str(), (dir.Path() + "linked.mfa").c_str()), 0);

    EXPECT_EQ(Mfpack("x pack.mfa out", dir.Path()), 0);
    EXPECT_FALSE(IsLink(dir.Path() + "out/readme.txt"));
    EXPECT_EQ(dir.Read("out/readme.txt"), text);
    EXPECT_EQ(Mfpack("c linked.mfa readme.txt", dir.Path()), 0);
    EXPECT_FALSE(IsLink(dir.Path() + "linked.mfa"));
    EXPECT_EQ(Mfpack("t linked.mfa", dir.Path()), 0);
    EXPECT_EQ(dir.Read("victim"), "outside the output folder");
}

TEST(ArchiveTool, PipesWhereAFileBelongsAreRefused) {
    TempDir dir;
    dir.Write("readme.txt", Text(3000, 2));
    ASSERT_EQ(Mfpack("c pack.mfa readme.txt", dir.Path()), 0);
    ASSERT_EQ(mkfifo((dir.Path() + "pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink((dir.Path() + "pipe").c_str(), (dir.Path() + "to-pipe").c_str()), 0);
    struct Case {
        const char* arguments;
        int exitCode;
    } cases[] = {
        {"t pipe", 3},                    // an archive read from it
        {"l to-pipe", 3},                 // through a link
        {"c pack2.mfa readme.txt pipe", 3},  // an input
        {"c pipe readme.txt", 3},         // the archive written
    };
    for (const Case& c : cases) EXPECT_EQ(Mfpack(c.arguments, dir.Path()), c.exitCode) << c.arguments;
    struct stat st;
    ASSERT_EQ(lstat((dir.Path() + "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
    EXPECT_NE(access((dir.Path() + "pack2.mfa").c_str(), F_OK), 0);
}

}  // namespace
