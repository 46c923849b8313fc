#pragma once
// The first frame of an image sequence that has no still picture (an AVIF animation of the
// 'avis' brand written without a primary item), for a libheif that reads items but no tracks:
// the frame's coded sample and its decoder configuration are put into a one-item AVIF of their
// own, which libheif reads as any other.

#include <string>

// Whether the file's top-level boxes hold a track ('moov') but no still picture ('meta').
bool IsSequenceAlone(const std::string& bytes);

// The one-item AVIF of the first frame of the sequence's first colour track (AV1); empty when the
// file has no such track or its tables do not lead to a whole sample.
std::string FirstFrameAsStill(const std::string& bytes);
