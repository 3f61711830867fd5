# title
c = ColorClip($FF2040, 320, 240, fps=25).Trim(0, 49)
t = Subtitle(c, """say "hi" now""", x=10, y=20)
/* note */
return a ? t : c ++ BlankClip(length=3 * (2 + 1) % 7, fps=25.0) \
  .FadeIn(10)
