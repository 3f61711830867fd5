#pragma once
#include "MediaPlayer.h"
