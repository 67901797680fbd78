# Sourced by the scripts that run several game machines (with $out and $game
# set): root K makes machine K's install root under $out/mK, the shipped data
# and the edition's settings linked in from $game, and its user folders.
root() {
  r="$out/m$1"
  mkdir -p "$r/install/System" "$r/config/Kova 2004" "$r/run" "$r/documents" "$r/home" "$r/cache" "$r/state"
  chmod 700 "$r/run"
  printf 'INSTALL DIR=%s\nCD DRIVE=%s\n' "$r/install" "$r/install" > "$r/config/Kova 2004/registry.ini"
  for f in data ai.ini user.ini common.ini product.ini sku.ini gui.ini; do ln -sf "$game/$f" "$r/install/$f"; done
  printf 'kova 1.0\n' > "$r/install/System/version.txt"
}
