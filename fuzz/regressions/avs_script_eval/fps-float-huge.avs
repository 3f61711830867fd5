return BlankClip(fps=1000000000.0 * 1000000000.0 * 1000000000.0 * 1000000000.0, fps_denominator=1)
