# vaq_fresh_dir(VAR NAME): makes a new, empty directory named after NAME in
# the temporary directory ($TMPDIR, else /tmp) and sets VAR to its path.
# The scripts that run the programs work there and remove it at the end.
function(vaq_fresh_dir var name)
  if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
    set(base "$ENV{TMPDIR}")
  else()
    set(base /tmp)
  endif()
  string(RANDOM LENGTH 12 tag)
  set(dir "${base}/${name}-${tag}")
  file(MAKE_DIRECTORY "${dir}")
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()
