# Sourced by every job in the 32-bit guest: the environment 32-bit Wine runs
# in there, and the two programs the jobs call.
export HOME=/root USER=root LOGNAME=root LANG=C.UTF-8
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export WINEARCH=win32 WINEDEBUG=-all
# winedbg disabled: Wine's crash handler would start it and wait for it for
# ever, so a crashing program must simply end instead.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
unset DISPLAY
wine=/usr/lib/wine/wine
# Debian's wineserver wrapper starts the 64-bit server with -p0, which
# ends the session with each program and so costs every program Wine's full
# start-up (over ten seconds here); the jobs start this one themselves.
wineserver=/usr/lib/wine/wineserver32
