#pragma once

namespace platform {
class TextFile;
}

// The product and every socket's processor as they are now, at the top of a log file. Every value is
// read from the hardware while the block is written. False when a line could not be written.
bool WriteCpuInfoBlock(platform::TextFile& file);
