// The second process of the shared-log test: the test executable run again with this flag.
#pragma once

constexpr char kLogChildFlag[] = "--log-child";

// Opens the log in the current directory, tells the parent through the event named ready,
// writes its lines once the event named go is set, closes the log. 0 when all went well.
int RunLogChild(const char* ready, const char* go);
