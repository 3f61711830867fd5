return BlankClip(length=2147483647 * 2147483647, audio_rate=48000)
