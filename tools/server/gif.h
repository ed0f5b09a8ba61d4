#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace rates_server {

// Encodes equally sized frames as a looping GIF89a with one global palette.
// Frames with more than 256 distinct colours are mapped to the nearest of the first 256.
QByteArray encodeAnimatedGif(const QList<QImage> &frames, int delayCentiseconds);

constexpr int kBannerWidth = 88;
constexpr int kBannerHeight = 31;
constexpr int kBannerCount = 3;

// Frames of banner n (1..kBannerCount); empty for other n.
QList<QImage> bannerFrames(int n);
QByteArray bannerGif(int n);

}  // namespace rates_server
