#!/bin/sh
# Compiler launcher: runs the command CMake composed with another compiler driver in place of the
# project's. Usage: with-compiler.sh DRIVER CONFIGURED_DRIVER ARGS...
driver=$1
shift 2
exec "$driver" "$@"
