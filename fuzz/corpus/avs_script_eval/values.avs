x = 7 / 2 + -7 % 3 * 2
y = 1.5 * 2. + .5 - Float(x)
s = "a" + """b "c" d"""
ok = x > 2 && !(y < 0) || s == "ABC"
n = ok ? Round(y * 10) : Int(-y)
v = BlankClip(length=n, fps=25.0, pixel_type="YV12", channels=2)
w = Width(v) * Height(v) + FrameCount(v)
return v.Trim(0, w % 10 + 1) \
  .ConvertToRGB32
