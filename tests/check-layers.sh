#!/usr/bin/env bash
# Includes run downwards: nothing under core's feet reaches up into it, and the libraries
# reach into no part of the program.
set -u
root=${1:?source root}
fail=0
for dir in app/engine app/network app/commands app/settings app/platform app/log; do
  if hits=$(grep -rnE '#include[[:space:]]*"(core/|\.\./core/)' "$root/$dir"); then
    echo "$dir includes core:"; echo "$hits"; fail=1
  fi
done
# The subcommands sit on top beside core: only the entry point reaches them.
for dir in app/engine app/network app/commands app/settings app/platform app/log; do
  if hits=$(grep -rnE '#include[[:space:]]*"(cli/|\.\./cli/)' "$root/$dir"); then
    echo "$dir includes cli:"; echo "$hits"; fail=1
  fi
done
if hits=$(grep -rnE '#include[[:space:]]*"(cli/|\.\./cli/)' "$root/app/core" | grep -v '^[^:]*/core/main\.cpp:'); then
  echo "core includes cli beyond its entry point:"; echo "$hits"; fail=1
fi
for dir in controls utillib; do
  if hits=$(grep -rnE '#include[[:space:]]*"(core|cli|engine|network|commands|settings|platform)/' "$root/$dir"); then
    echo "$dir includes the program:"; echo "$hits"; fail=1
  fi
done
# The engine sits under the command and network layers: it builds no transfer component and
# writes no command or result file.
if hits=$(grep -rnE '#include[[:space:]]*"(\.\./)*(core|cli|engine|network|commands|settings|platform)/' "$root/app/log"); then
  echo "app/log includes the program:"; echo "$hits"; fail=1
fi
if hits=$(grep -rnE '#include[[:space:]]*"(\.\./)*(network|commands)/' "$root/app/engine"); then
  echo "app/engine includes network or commands:"; echo "$hits"; fail=1
fi
# The transfer components know nothing of the machines around them.
if hits=$(grep -rnE '#include[[:space:]]*"(\.\./)*engine/' "$root/app/network/transfer"); then
  echo "app/network/transfer includes engine:"; echo "$hits"; fail=1
fi
# The engine holds no widget.
if hits=$(grep -rnE '#include[[:space:]]*<(QtWidgets/)?(QWidget|QMainWindow|QDialog|QMessageBox|QApplication)>' "$root/app/engine"); then
  echo "app/engine uses widgets:"; echo "$hits"; fail=1
fi
exit $fail
