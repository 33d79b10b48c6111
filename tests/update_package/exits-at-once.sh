#!/bin/sh
# A release that cannot start.
exit 1
