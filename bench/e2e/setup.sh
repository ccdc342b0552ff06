#!/bin/bash
# Installs what the whole-program benches need (run as root): tmux for the headless receive
# bench; Xvfb, qterminal and xterm for the GUI bench; a C
# compiler for the host program; libvterm for bench_emul; xdotool and the X test extension
# for the keystroke-to-echo bench (bench/latency). The benches are not tests: CI does
# not run this.
set -e
apt-get install -y --no-install-recommends tmux xvfb qterminal xterm x11-utils gcc libvterm-dev \
  xdotool libxtst6
