# cmake -DIN=<light.svg> -DOUT=<dark.svg> -P DarkVariant.cmake
# The dark-style drawing of an icon: the ink and paper colours swap to light
# strokes on a dark ground, every accent colour takes its lighter tint.
file(READ "${IN}" svg)
foreach(pair "#37474f=#cfd8dc" "#ffffff=#263238" "#2e7d32=#66bb6a" "#c62828=#ef5350"
             "#ef8f00=#ffb74d" "#1565c0=#64b5f6")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 light)
  list(GET pair 1 dark)
  string(REPLACE "${light}" "${dark}" svg "${svg}")
endforeach()
file(WRITE "${OUT}" "${svg}")
