/*
 * Formats the local clock with two-digit fields; the year keeps only its last two digits, so 2024
 * gives 24.
 */
#include "tackle/date_time_text.h"

#include <windows.h>

#include <cstdio>

std::string LocalDateTimeText() {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%02u/%02u/%02u %02u:%02u:%02u", now.wMonth, now.wDay, now.wYear % 100u,
                  now.wHour, now.wMinute, now.wSecond);
    return text;
}
