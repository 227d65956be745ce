// The Error Message System: the progress log ERRORS.TXT.
#ifndef FLYOVER_FRAME_ERRORS_H
#define FLYOVER_FRAME_ERRORS_H

#include <cstdio>

// The open log, or null.
extern FILE* fp_error;

// Turns `filename` to capitals in place and opens it for writing; the name
// "NULL.TXT" asks for no log. 1 when a log was opened, -1 otherwise.
int Open_Error(char* filename);

// Writes `string` verbatim. 1 when written, 0 when no log is open.
int Write_Error(const char* string);

// Ends the log. 1 when one was closed, 0 when none was open.
int Close_Error(void);

#endif
