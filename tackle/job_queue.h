#pragma once
// CJobQueue: the backup server's job queue. Whether it exists is a look at its directory below the
// server's home directory; everything else is done by the server's core library "NVCORE.DLL", loaded
// from the home directory for each call and released again.
#include <string>

#include "tackle/tackle_api.h"

// Records of the core library, passed through untouched.
struct tagQJOBITEM;
struct tagQUEUEINFO;

class TACKLE_API CJobQueue {
public:
    CJobQueue();   // takes QueueExists() once
    int Exists() const { return exists_; }

    // 1 when the queue directory exists (never without a server home directory).
    static int QueueExists();
    // "QSICreateQueue" of directory + "NVCORE.DLL" (directory ends in a backslash); 1 when it answers 0 or -1.
    static int CreateQueue(char* directory);
    // Removes the queue directory with everything in it; 1.
    static int DeleteQueue();
    // The core library's queue functions: 1 when they answer 0, 0 otherwise or without library or export.
    static int GetQueueJobs(char* server, unsigned long size, tagQJOBITEM* items, unsigned long count,
                            unsigned long* found, tagQUEUEINFO* info);
    static int AddQueueJob(char* server, char* name, unsigned short type, char* data, unsigned long size,
                           unsigned long* id);
    static int DeleteQueueJob(char* server, unsigned long a, unsigned long b);
    static int GetDefaultQueue(char* server, char* out, unsigned long* size);
    // "QSIMapJobStatus"'s answer; 2 without library or export.
    static int GetQueueJobStatus(unsigned long a, unsigned long b);
    // The queue directory: the server's home directory + "\00000001.QSD"; empty without a home directory.
    static std::string GetPath();

private:
    int exists_ = 0;
};
