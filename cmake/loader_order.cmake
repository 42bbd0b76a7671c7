# The dynamic loader looks up each symbol a library needs in the loaded libraries one after the
# other: the program, the libraries it names in the order it names them, then theirs. WebKit
# brings about 170 libraries, and most of the 50,000 to 70,000 lookups of a start end in a few
# of them, some far down that list: flite's voice data refers to its own symbols 31,000 times on
# Debian 12 (about the 60th library), OpenSSL's libcrypto 4,000 times on Debian 13 (about the
# 160th). That made the loader about 40 ms of every start before the program's own code ran.
# Naming those libraries first ends most lookups at once. They are loaded anyway, and a lookup
# still ends at the same definition (every binding compared on Debian 12 and 13), so nothing
# but the time changes.
#
# tarno_vesk_loader_order(<variable> <libraries>...) sets <variable> to link options that name
# first the ten libraries where most lookups end in a program linked with <libraries>, as the
# loader itself counts them (LD_DEBUG=bindings) in a probe built and run now, on the libraries
# the build will run with; empty where the probe cannot be built or run, or in the sanitizer
# build, whose runtime must come first.
function(tarno_vesk_loader_order variable)
    set(${variable} "" PARENT_SCOPE)
    if(TARNO_VESK_SANITIZE)
        return()
    endif()
    set(dir ${CMAKE_BINARY_DIR}/loader-order)
    file(REMOVE_RECURSE ${dir})
    file(WRITE ${dir}/probe.cpp "int main() { return 0; }\n")
    # Every library named, as the program's own link names them whether it uses them or not.
    try_compile(built ${dir}/build SOURCES ${dir}/probe.cpp
                LINK_OPTIONS -Wl,--no-as-needed
                LINK_LIBRARIES ${ARGN}
                COPY_FILE ${dir}/probe)
    if(NOT built)
        return()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=bindings
                            LD_DEBUG_OUTPUT=${dir}/bindings ${dir}/probe
                    RESULT_VARIABLE status)
    file(GLOB logs ${dir}/bindings.*)
    if(NOT status EQUAL 0 OR NOT logs)
        return()
    endif()
    # "binding file A [0] to B [0]: normal symbol `name'": how many lookups end in each B.
    execute_process(COMMAND sed -n "s/.* to \\([^ ]*\\) \\[[0-9]*\\]: .*/\\1/p" ${logs}
                    COMMAND sort
                    COMMAND uniq -c
                    COMMAND sort -rn
                    OUTPUT_VARIABLE counts)
    string(REPLACE "\n" ";" counts "${counts}")
    set(options "")
    foreach(line IN LISTS counts)
        list(LENGTH options named)
        if(named EQUAL 10)
            break()
        endif()
        if(NOT line MATCHES "^ *[0-9]+ (/.+)$")
            continue()
        endif()
        get_filename_component(name "${CMAKE_MATCH_1}" NAME)
        if(CMAKE_MATCH_1 STREQUAL "${dir}/probe" OR name MATCHES "^(ld-linux|linux-vdso)")
            continue()
        endif()
        list(APPEND options "-l:${name}")
    endforeach()
    if(options)
        set(${variable} "LINKER:--push-state,--no-as-needed" ${options} "LINKER:--pop-state"
            PARENT_SCOPE)
    endif()
endfunction()
