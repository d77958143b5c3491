#pragma once
// How the engine reports what went wrong beyond its own dialogs:
//  - the error summary "SpError.txt" that the update program collects after every product setup. A
//    product setup runs from a sub-folder of the update program's folder, so the engine writes into
//    the parent of the host executable's folder, where the update program reads it;
//  - the "ERROR: " and "WARNING: " lines of the service-pack trace log.
// None of them fails: a file that cannot be written loses the entry and the run goes on.
#include <string>

// The error summary beside the host's folder: drive + the host folder without its last component +
// "SpError.txt" ("C:\sp\nt\setup.exe" -> "C:\sp\SpError.txt"; a host in a drive's root folder writes
// "C:\SpError.txt").
std::string ErrorSummaryPathFor(const std::string& hostExecutable);
// The same for the running process's executable, unless a file was set with SetErrorSummaryPath.
std::string ErrorSummaryPath();
// Makes the writers use another file ("" goes back to the host's): a program that runs the engine
// outside a service pack's folders (a test) keeps its errors to itself.
void SetErrorSummaryPath(const std::string& path);

// Raises "NUMBEROFERRORS" of section "ERROR" by one and stores the message as "ERROR<n>" under the new
// count. The default file is ErrorSummaryPath().
void WriteErrorSummary(const std::string& message);
void WriteErrorSummaryTo(const std::string& errorFile, const std::string& message);

// "ERROR: <message>" and "WARNING: <message>" as one trace-log line; the message is cut at 260
// characters.
void WriteErrorLine(const std::string& message);
void WriteWarningLine(const std::string& message);
