return BlankClip(length=2000000000, fps=1, fps_denominator=2000000000, audio_rate=2000000000)
