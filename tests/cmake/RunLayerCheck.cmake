# Configures the layer fixture twice: as it is (must pass) and with its back edges (must fail and
# name each of them).
#   cmake -DFIXTURE=<dir> -DWORK=<dir> -DTARGETS_MODULE=<Kt57Targets.cmake> [-DGENERATOR=<name>]
#         -P RunLayerCheck.cmake
set(generator_args)
if(GENERATOR)
  set(generator_args -G "${GENERATOR}")
endif()
foreach(mode IN ITEMS clean back)
  set(flag OFF)
  if(mode STREQUAL "back")
    set(flag ON)
  endif()
  file(REMOVE_RECURSE "${WORK}/${mode}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} ${generator_args} -S "${FIXTURE}" -B "${WORK}/${mode}"
            -DKT57_TARGETS_MODULE=${TARGETS_MODULE} -DLAYERS_BACK_EDGES=${flag}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " all "${out} ${err}")
  if(mode STREQUAL "clean" AND NOT result EQUAL 0)
    message(FATAL_ERROR "the layered fixture was rejected:\n${out}\n${err}")
  endif()
  if(mode STREQUAL "back")
    if(result EQUAL 0)
      message(FATAL_ERROR "the fixture's back edges were accepted:\n${out}\n${err}")
    endif()
    foreach(expected
        "kt57_low: [^ ]*/src/low/back/LowBack.cpp includes \"top/Top.h\" of kt57_top"
        "kt57_mid: [^ ]*/src/mid/back/MidBack.cpp includes \"mid/sub/Sub.h\" of kt57_mid_sub")
      if(NOT all MATCHES "${expected}")
        message(FATAL_ERROR "missing \"${expected}\" in:\n${all}")
      endif()
    endforeach()
  endif()
endforeach()
