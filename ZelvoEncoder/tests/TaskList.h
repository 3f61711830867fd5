#pragma once

// The tasks of one encoding in a test: owned here, handed to the encoder as a list.

#include "EncoderTask.h"

#include <QList>

#include <memory>
#include <vector>

class TaskList {
public:
    EncoderTask* add(const char* format, const char* codec, const char* acodec, short bandwidth,
                     short width = 0, short height = 0)
    {
        auto t = std::make_unique<EncoderTask>();
        t->format = format;
        t->codec = codec;
        t->acodec = acodec;
        t->bandwidth = bandwidth;
        t->video_width = width;
        t->video_height = height;
        tasks_.push_back(std::move(t));
        return tasks_.back().get();
    }
    QList<EncoderTask*> list() const
    {
        QList<EncoderTask*> l;
        for (const auto& t : tasks_)
            l << t.get();
        return l;
    }
    void clear() { tasks_.clear(); }

private:
    std::vector<std::unique_ptr<EncoderTask>> tasks_;
};
