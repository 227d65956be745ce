// Standard input, output and error as the tools rely on them.
#ifndef FLYOVER_MEDIA_STANDARD_STREAMS_H
#define FLYOVER_MEDIA_STANDARD_STREAMS_H

namespace media {

// Descriptors 0 to 2 that are closed at start get /dev/null, so that no
// output file takes their place and receives what is printed there; and
// standard output, unless a terminal, is written in blocks of 64 KiB.
void open_missing_standard_streams();

// Flushes standard output at exit. On a failed write: "PROGRAM: standard
// output: cannot write: REASON" on standard error and status 1 (a failed
// status stays as it is); otherwise `status`.
int finish_standard_output(const char* program, int status);

}  // namespace media

#endif
