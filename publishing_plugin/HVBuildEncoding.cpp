// The encoder outputs of a publish and the progress the window shows.
#include "HVBuild.h"

#include "DataRecord.h"
#include "EncoderTask.h"
#include "plugin.h"

namespace {

// Turns the project's "Has ..." switches into the list of encoder tasks for the presentation
// video. A table holds three format groups of four bandwidth rows each; the rows are built per
// call because they depend on the video's size and the screen-capture flag. Each row whose switch
// is set goes through AddEncoderTask, which fits the size to the codec and adds the project's
// texts. The tasks are plain heap objects, so whoever holds the list must delete them.
struct Group {
    const char* word;    // in the switch labels
    HVBuild::TaskRow rows[4];  // 28, 56, 100, 300
};

// W and H stand in for the video's size, S for the screen-capture flag.
constexpr int W = -1;
// Negative, so that neither marker can be taken for a real size or for the 0 of the sound-only
// rows.
constexpr int H = -2;

}  // namespace

void HVBuild::AddEncoderTask(QList<EncoderTask*>& tasks, const TaskRow& row)
{
    int width = row.width;
    int height = row.height;
    // Cuts each side down to the next multiple of 16: 854 x 480 becomes 848 x 480, since 854 % 16
    // is 6. Other codecs keep the size as given, and a 0 stays 0.
    if (row.codec == QLatin1String("h264")) {
        width -= width % 16;
        height -= height % 16;
    }
    auto* task = new EncoderTask;
    task->format = row.format;
    task->codec = row.codec;
    task->acodec = row.acodec;
    task->bandwidth = short(row.bandwidth);
    task->video_width = short(width);
    task->video_height = short(height);
    task->framerate = double(row.frameRate);
    task->video_bandwidth = row.videoBandwidth;
    task->audio_bandwidth = row.audioBandwidth;
    task->audio_channels = short(row.audioChannels);
    task->audio_rate = row.audioRate;
    task->ext = row.ext;
    task->extraParams = row.extraParams;
    task->filename = row.fileName;
    task->isScreenCap = row.isScreenCap;
    task->author = plugin_->GetPresenter();
    task->Title = plugin_->GetProjectTitle();
    task->description = plugin_->GetDescription();
    tasks.append(task);
}

QList<EncoderTask*> HVBuild::BuildEncoderTasks(int width, int height)
{
    auto row = [&](const char* format, const char* codec, const char* acodec, int bandwidth,
                   int w, int h, int rate, int vbw, int abw, int channels, int arate,
                   bool screen) {
        TaskRow r;
        r.format = QString::fromLatin1(format);
        r.codec = QString::fromLatin1(codec);
        r.acodec = QString::fromLatin1(acodec);
        r.bandwidth = bandwidth;
        // The markers are replaced here, so the finished rows hold real sizes only.
        r.width = w == W ? width : w;
        r.height = h == H ? height : h;
        r.frameRate = rate;
        r.videoBandwidth = vbw;
        r.audioBandwidth = abw;
        r.audioChannels = channels;
        r.audioRate = arate;
        r.isScreenCap = screen;
        return r;
    };
    const bool s = screenCapture_;
    // The first row of each group is the sound-only one, and the code below relies on that place.
    // Only the 100 rows carry the screen-capture flag.
    const Group groups[] = {
        {"FLASH",
         {row("flv", "", "", 28, 0, 0, 0, 0, 24, 1, 22050, false),
          row("flv", "", "", 56, W, H, 12, 40, 16, 1, 11025, false),
          row("flv", "", "", 100, W, H, 15, 60, 24, 1, 22050, s),
          row("flv", "", "", 300, W, H, 15, 224, 24, 1, 22050, false)}},
        {"H264",
         {row("mp4", "", "aac", 28, 0, 0, 0, 0, 24, 1, 22050, false),
          row("mp4", "h264", "aac", 56, W, H, 12, 40, 16, 1, 11025, false),
          row("mp4", "h264", "aac", 100, W, H, 15, 60, 24, 1, 22050, s),
          row("mp4", "h264", "aac", 300, W, H, 15, 224, 24, 1, 22050, false)}},
        {"WM",
         {row("wm", "wma", "", 28, 0, 0, 0, 0, 0, 0, 0, false),
          row("wm", "wmv", "", 56, W, H, 12, 0, 0, 0, 0, false),
          row("wm", "wmv", "", 100, W, H, 15, 0, 0, 0, 0, s),
          row("wm", "wmv", "", 300, W, H, 15, 0, 0, 0, 0, false)}},
    };
    QList<EncoderTask*> tasks;
    for (const Group& group : groups) {
        auto on = [&](const TaskRow& r) {
            // The label is made of the group's word and the row's bandwidth, for example "Has H264
            // 300".
            return entryIsSet(QStringLiteral("Has %1 %2")
                                  .arg(QLatin1String(group.word))
                                  .arg(r.bandwidth));
        };
        if (on(group.rows[0]))
            AddEncoderTask(tasks, group.rows[0]);
        // Sound-only projects get the sound-only outputs alone.
        if (plugin_->GetMediaType() == 1 || audioOnly_)
            continue;
        // Tasks are appended group by group with rising bandwidth, so the list's order follows the
        // table.
        for (int i = 1; i < 4; ++i)
            if (on(group.rows[i]))
                AddEncoderTask(tasks, group.rows[i]);
    }
    return tasks;
}
