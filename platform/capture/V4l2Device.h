#pragma once

#include "CaptureTypes.h"

#include <functional>

// Video4Linux requests go through one function, so that what a device answers
// is read the same way from a real device and from a test's stand-in. It
// returns 0 or -1 with errno set, as ioctl does.
using V4l2Ioctl = std::function<int(unsigned long request, void* argument)>;

namespace v4l2 {

// A camera's name, formats, sizes, frame rates and stream kind, read from the
// device at `path`; false when it is no video capture device.
bool readCamera(const V4l2Ioctl& ioctl, const QString& path, CaptureDevice& device);

// The sizes the device offers in a picture format; a range gives the usual
// sizes that fall in it.
QList<VideoSize> frameSizes(const V4l2Ioctl& ioctl, quint32 pixelFormat);

// The frame rates the device offers for a format and size, lowest first; a
// range gives the usual rates that fall in it.
QList<double> frameRates(const V4l2Ioctl& ioctl, quint32 pixelFormat, int width, int height);

// The device's controls (picture, camera and the like) with their present
// values. Controls the device has disabled, class headings and kinds that no
// window can show (64-bit, strings, compound) are left out.
QList<DeviceControl> readControls(const V4l2Ioctl& ioctl);

// Sets one control; false with the device's reason in *error.
bool writeControl(const V4l2Ioctl& ioctl, quint32 id, int value, QString* error);

// Runs `work` with the device at `path` open; false with the reason in
// *error when it cannot be opened.
bool withDevice(const QString& path, const std::function<void(const V4l2Ioctl&)>& work, QString* error);

// ffmpeg's input format for a Video4Linux picture format; empty when ffmpeg has none.
QString inputFormat(quint32 pixelFormat);

} // namespace v4l2
