# cmake -DIN=PAGE -DOUT=FILE -DVERSION=X.Y.Z -P ManPageVersion.cmake
# Copies a manual page with the version in its .TH line ("kt57 X.Y.Z") set to VERSION.
file(READ ${IN} text)
string(REGEX MATCH "(^|\n)\\.TH [^\n]*\"kt57 [^\"]*\"" header "${text}")
if(NOT header)
  message(FATAL_ERROR "${IN}: no .TH line with \"kt57 VERSION\"")
endif()
string(REGEX REPLACE "\"kt57 [^\"]*\"" "\"kt57 ${VERSION}\"" new_header "${header}")
string(REPLACE "${header}" "${new_header}" text "${text}")
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
file(WRITE ${OUT} "${text}")
