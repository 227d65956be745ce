// The formats a recording can be written in.
#ifndef FLYOVER_HOST_RECORD_RECORD_FORMAT_H
#define FLYOVER_HOST_RECORD_RECORD_FORMAT_H

namespace host {

enum class RecordFormat { gif, mp4, webm, mkv };

}  // namespace host

#endif
