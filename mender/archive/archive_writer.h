#pragma once
// Builds archives: members compressed with a chosen method or automatically (the smaller of lh5 and
// zlib, stored when neither shrinks the data), in one volume file or a set of volumes of at most a
// given size, named the way the reader looks for the next volume.
#include <cstdint>
#include <string>
#include <vector>

struct tagMemberSpec {
    std::string path;        // the file to add
    std::string name;        // member name (default: the file name of path)
    int method = 0;          // 2 stored, 3 lh5, 4 zlib, 0 automatic
    int16_t destination = 0; // destination id
    std::string options;     // option words ("newer", "shared")
};

class CArchiveWriter {
public:
    static constexpr uint64_t kMinVolumeSize = 1024;

    // volumeSize 0: one volume of any size; otherwise at least kMinVolumeSize.
    CArchiveWriter(const std::string& firstVolume, uint64_t volumeSize = 0);
    ~CArchiveWriter();

    void Add(const tagMemberSpec& member);
    // Closes the last volume; returns the volume paths written.
    std::vector<std::string> Finish();

private:
    struct Impl;
    Impl* m_impl;
};
