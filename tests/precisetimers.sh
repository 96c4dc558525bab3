#!/usr/bin/env bash
# Every timer of the device and network services that times out, watches or paces something is a
# precise timer: Qt's default type lets an 8 s time-out fire anywhere within 5 % of it and rounds
# one of 20 s or more to whole seconds (a 32.5 s watchdog ends at 33 to 33.5 s), and a single shot
# of 2 s or more goes the same way unless it names its type. Listed below: timers of 20 ms or less,
# which Qt runs precisely whatever their type, and the pages' repaint ticks.
# Usage: precisetimers.sh <source root>
set -euo pipefail
cd "$1"

exempt=(
    "bridge/corvanecontroller.cpp m_transmitTimer"          # 7 ms
    "bridge/corvanecontroller.cpp m_monitorTimer"           # 16 ms
    "bridge/corvaneserialport.cpp m_pollTimer"              # 15 ms
    "racecontrol/pages/racecardialog.cpp m_liveTimer"       # repaint
    "racecontrol/pages/racecontrolpage.cpp m_refreshTimer"  # repaint
    "motion/pages/ffbmotionpreviewdialog.cpp m_updateTimer" # repaint
    "motion/pages/motionsystemwidget.cpp m_refreshTimer"    # repaint
    "motion/pages/motionsystemwidget.cpp 500"               # repaint after a test
    "motion/pages/motionoutputdialog.cpp m_statusTimer"     # repaint
    "receiver/motioncalibrationdialog.h m_statusTimer"      # repaint
)

exempted() {
    local entry
    for entry in "${exempt[@]}"; do
        [[ "$entry" == "$1 $2" ]] && return 0
    done
    return 1
}

faults=0
checked=0
# A few greps over all the files at once: a process per file and timer took most of a minute on a
# busy machine.
mapfile -t files < <(find bridge racecontrol motion firmware receiver \( -name '*.cpp' -o -name '*.h' \) | sort)
# "<folder> <name>" of every timer some source of that folder makes precise.
declare -A precise=()
while IFS= read -r hit; do
    file=${hit%%:*}
    call=${hit#*:}
    precise["$(dirname "$file") ${call%%[-.]*}"]=1
done < <(grep -oHE '\b[A-Za-z_][A-Za-z0-9_]*(->|\.)setTimerType\(Qt::PreciseTimer\)' "${files[@]}" | grep -E '^[^:]*\.cpp:' || true)

# Timers made with new, and timers held by value, once per file.
declare -A seen=()
while IFS= read -r hit; do
    file=${hit%%:*}
    name=${hit#*:}
    if [[ "$name" =~ ^[[:space:]]*QTimer[[:space:]]+([A-Za-z_][A-Za-z0-9_]*)\;$ ]]; then
        name=${BASH_REMATCH[1]}
    else
        name=${name%%[(= ]*}
    fi
    [[ -n "${seen["$file $name"]:-}" ]] && continue
    seen["$file $name"]=1
    checked=$((checked + 1))
    exempted "$file" "$name" && continue
    if [[ -z "${precise["$(dirname "$file") $name"]:-}" ]]; then
        echo "$file: timer $name is not precise"
        faults=$((faults + 1))
    fi
done < <(grep -oHE '[A-Za-z_][A-Za-z0-9_]*(\(| = )new QTimer\(|^\s*QTimer\s+[A-Za-z_][A-Za-z0-9_]*;' "${files[@]}" || true)

while IFS= read -r hit; do
    file=${hit%%:*}
    call=${hit#*:}
    checked=$((checked + 1))
    [[ "$call" =~ .*QTimer::singleShot\(([^,]+), ]] && delay=${BASH_REMATCH[1]} || delay=""
    [[ "$delay" == 0 ]] && continue
    exempted "$file" "$delay" && continue
    echo "$file:${call%%:*}: single shot of $delay without Qt::PreciseTimer"
    faults=$((faults + 1))
done < <(grep -nH 'QTimer::singleShot(' "${files[@]}" | grep -v 'Qt::PreciseTimer' || true)

echo "$checked timers checked, $faults not precise"
[ "$faults" -eq 0 ]
