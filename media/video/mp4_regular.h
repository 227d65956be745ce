// A fragmented MP4 (a fragment per frame, as a clip is written while it
// records, so that a cut file plays) written again as a regular one: one
// index (the moov) at the front, so players and editors read it before
// the media and can stream it, and the first frame shown at time 0 (an
// edit list takes up the B-frames' decoding delay). The packets are copied
// as they are; nothing is encoded again.
#ifndef FLYOVER_MEDIA_VIDEO_MP4_REGULAR_H
#define FLYOVER_MEDIA_VIDEO_MP4_REGULAR_H

#include <atomic>
#include <string>

namespace media {

// Reads the fragmented MP4 `fragmented_fd` (from its start, with pread)
// and writes the regular one into the empty file `regular_fd` (which must
// be open for reading too: the index is moved to the front through it).
// "" when done, else the reason (`regular_fd` then holds nothing of use);
// it gives up once `stop` (when given) is set.
std::string write_regular_mp4(int fragmented_fd, int regular_fd, const std::atomic<bool>* stop = nullptr);

}  // namespace media

#endif
