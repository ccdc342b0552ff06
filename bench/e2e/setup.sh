#!/bin/bash
# Installs what the whole-program benches need (run as root): tmux for the headless receive
# bench; Xvfb, qterminal and xterm for the GUI bench; xdotool to type into a window; a C
# compiler for the host program. The benches are not tests: CI does not run this.
set -e
apt-get install -y --no-install-recommends tmux xvfb qterminal xterm xdotool x11-utils gcc
