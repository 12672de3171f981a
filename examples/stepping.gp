# Draws a table function of a two-variable parameter stepping from the
# plotting file ("...Gnu.dat") as a colour map with contours.
#
#   gnuplot -c examples/stepping.gp alpha_stepGnu.dat stepping.png [function]
#
# function: 1 for the first tabulated function (default), 2 for the second.
# The plotting file is fixed-column: a line of 8 blanks and the horizontal
# values (8 columns each), then per row the vertical value and the function
# values (8 columns each).

if (ARGC < 2) { print "usage: gnuplot -c stepping.gp PLOTFILE OUTPUT.png [function]"; exit }
file = ARG1
out = ARG2
fn = (ARGC >= 3) ? int(ARG3) : 1

# Triples "x y z" of the chosen function, one blank line after each row.
triples = sprintf("< awk -v want=%d '\
  /Tabulation of Function/ { n++; hdr = 0; next } \
  n != want { next } \
  /Axis is/ { split($0, a, \" is \"); if ($1 == \"Horizontal\") xl = a[2]; else yl = a[2]; next } \
  /^ *$/ { next } \
  substr($0, 1, 8) ~ /^ +$/ { nx = 0; for (i = 9; i + 7 <= length($0); i += 8) xs[++nx] = substr($0, i, 8) + 0; next } \
  { y = substr($0, 1, 8) + 0; c = 0; \
    for (i = 9; i + 7 <= length($0); i += 8) print xs[++c], y, substr($0, i, 8) + 0; print \"\" }' '%s'", fn, file)

title_cmd = sprintf("awk -v want=%d '/Tabulation of Function/ { n++; if (n == want) { sub(/^-/, \"\"); print; exit } }' '%s'", fn, file)
xaxis_cmd = sprintf("awk -v want=%d '/Tabulation of Function/ { n++ } n == want && /Horizontal Axis is/ { sub(/.* is /, \"\"); print; exit }' '%s'", fn, file)
yaxis_cmd = sprintf("awk -v want=%d '/Tabulation of Function/ { n++ } n == want && /Vertical   Axis is/ { sub(/.* is /, \"\"); print; exit }' '%s'", fn, file)

set terminal png size 800,640
set output out
set title system(title_cmd)
set xlabel system(xaxis_cmd)
set ylabel system(yaxis_cmd)
set view map
set contour base
set cntrparam levels 10
set pm3d at b interpolate 4,4
unset key
splot triples using 1:2:3 with pm3d, triples using 1:2:3 with lines lc rgb "black" nosurface
