/*
 * Makes EncoderTask known to the automation layer under its registered name.
 */
#include "EncoderTask.h"

#include "Automation.h"

ORBETTE_REGISTER_CLASS("ZelvoEncoder.EncoderTask", EncoderTask);

EncoderTask::EncoderTask(QObject* parent)
    : QObject(parent)
{
}
