# Helpers that give every component the same shape:
#   lutmora_add_component(<name> SOURCES ... DEPS ... [PRECOMPILE ...])
#     a static library <name> with alias lutmora::<name>, public headers in
#     <name>/include, private sources in <name>/src, and the object library
#     <name>-headers that compiles every public header alone. PRECOMPILE
#     names outside headers most of its sources include (see
#     lutmora_precompile).
#   lutmora_add_component_tests(<name> SOURCES ... [DEPS ...] [PRECOMPILE ...]
#                               [SUITE_COSTS <Suite>=<seconds>...])
#     the GoogleTest executable <name>-tests, discovered by CTest and
#     labelled <name>; SUITE_COSTS names its long suites, so that a fresh
#     tree starts them first (see lutmora_add_test_suites).
#   lutmora_add_fuzz_target(<name> SOURCES ... DEPS ... [SEEDS dir...]
#                           [DICT file] RUNS <count>)
#     a libFuzzer executable in fuzz builds only, part of the lutmora-fuzz
#     target and of the listing scripts/fuzz.sh runs; seed directories and
#     the dictionary are relative to the component. RUNS is the number of
#     inputs the fixed run of scripts/test.sh executes (about 20 s of one
#     processor): a count, not a time, so that the same commit explores the
#     same inputs on any machine.

# Precompiled headers: each library, test and benchmark target parses the
# standard library headers nearly all its files include once, in a header
# of its own, instead of once per unit; test targets add GoogleTest. Only
# headers from outside the project go in, so that a change to the project's
# own headers never rebuilds a prefix. The public-header check compiles
# without them, so a header that forgets an include still fails.
option(LUTMORA_PRECOMPILED_HEADERS "Precompile the standard and third-party headers each target shares" ON)
set(LUTMORA_PRECOMPILED_STD
    <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstring> <expected>
    <functional> <limits> <memory> <mutex> <optional> <span> <string> <string_view> <utility>
    <variant> <vector>)

#   lutmora_precompile(<target> [HEADERS ...])
#     the standard headers above and HEADERS, precompiled for <target>.
# Targets whose prefix would come out the same (the same headers, compile
# options and definitions, their own and those their libraries pass on)
# share one: the first such target builds it and the others reuse it
# (lutmora_share_precompiled_headers, called once every target exists). Most
# component libraries and benchmarks differ in nothing a prefix holds, and a
# prefix costs four to five processor-seconds to build.
function(lutmora_precompile target)
  if(NOT LUTMORA_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  set_property(TARGET ${target} PROPERTY LUTMORA_PRECOMPILE ${LUTMORA_PRECOMPILED_STD} ${ARG_HEADERS})
  set_property(GLOBAL APPEND PROPERTY LUTMORA_PRECOMPILED_TARGETS ${target})
  # clang writes the time of each header into its prefix by default, so a
  # fresh checkout's prefix differs from the cached one and every unit that
  # includes it misses the compiler cache; the headers' contents, which the
  # cache hashes anyway, are what decide.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# What decides whether <target>'s prefix could serve another target: its
# headers, kind, language settings, compile options and definitions, and the
# interface options and definitions of every library it links, directly or
# through others.
function(lutmora_precompile_key target out)
  set(key)
  foreach(property LUTMORA_PRECOMPILE TYPE CXX_STANDARD CXX_EXTENSIONS POSITION_INDEPENDENT_CODE
                   COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS)
    get_target_property(value ${target} ${property})
    list(APPEND key "${property}=${value}")
  endforeach()
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen)
  while(pending)
    list(POP_FRONT pending item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(NOT TARGET "${item}")
      # An imported target found in another directory is not visible here;
      # what it passes on is unknown, so its name stands for it.
      if(item MATCHES "::")
        list(APPEND key "link=${item}")
      endif()
      continue()
    endif()
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      set(item "${aliased}")
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
      get_target_property(value "${item}" ${property})
      if(value)
        list(APPEND key "${item}:${property}=${value}")
      endif()
    endforeach()
    get_target_property(next "${item}" INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND pending ${next})
    endif()
  endwhile()
  # The libraries' names differ between targets even where what they pass
  # on is the same; only what they pass on counts.
  list(TRANSFORM key REPLACE "^[^=]*:(INTERFACE_[A-Z_]*=)" "\\1")
  list(SORT key)
  list(REMOVE_DUPLICATES key)
  string(SHA256 digest "${key}")
  set(${out} "${digest}" PARENT_SCOPE)
endfunction()

function(lutmora_share_precompiled_headers)
  get_property(targets GLOBAL PROPERTY LUTMORA_PRECOMPILED_TARGETS)
  foreach(target IN LISTS targets)
    lutmora_precompile_key(${target} key)
    get_property(owner GLOBAL PROPERTY LUTMORA_PRECOMPILE_OWNER_${key})
    if(owner)
      target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
      get_target_property(headers ${target} LUTMORA_PRECOMPILE)
      target_precompile_headers(${target} PRIVATE ${headers})
      set_property(GLOBAL PROPERTY LUTMORA_PRECOMPILE_OWNER_${key} ${target})
    endif()
  endforeach()
endfunction()

# A debug tree compiles the components' libraries with -O1, every sanitizer
# kept; their tests, benchmarks and tools stay unoptimised. Unoptimised, the
# sanitized synthesizer spends most of a render in the checked memcpy of
# each copied lane value, in the sanitizer's stack frames and in
# std::array's and std::span's accessors, and the tests that render a
# progression or sweep every effect took minutes; optimised, a library
# unit compiles in about 1.5 times as long. GCC's maybe-uninitialized
# analysis runs once optimisation is on, and its known false reports stay
# warnings there, as in the optimised trees.
option(LUTMORA_OPTIMISE_DEBUG_LIBRARIES "Compile the components' libraries with -O1 in a debug tree" ON)
function(lutmora_optimise_debug_library target)
  if(NOT LUTMORA_OPTIMISE_DEBUG_LIBRARIES)
    return()
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O1>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-Wno-error=maybe-uninitialized>)
  endif()
endfunction()

# In a tree with fuzz targets, a library the targets link carries the
# coverage the fuzzer steers by. Tests, tools and benchmarks link the same
# libraries and compile their own units without it.
function(lutmora_fuzz_coverage target)
  if(LUTMORA_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

function(lutmora_add_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRECOMPILE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  lutmora_optimise_debug_library(${name})
  lutmora_fuzz_coverage(${name})
  lutmora_precompile(${name} HEADERS ${ARG_PRECOMPILE})
  target_include_directories(${name} PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  add_library(lutmora::${name} ALIAS ${name})
  lutmora_check_headers(${name} ${CMAKE_CURRENT_SOURCE_DIR}/include)
endfunction()

# Every header under <include_dir> compiled alone, as the only line of a
# translation unit of its own, against <target>'s public interface only: a
# header that needs an include it does not make, or a private header of
# src/, fails the normal build. The units carry no debug information or
# sanitizers (they only prove that the header compiles); ninja and ccache
# recompile only those whose header, or what it includes, changed.
#
# With clang, most headers are checked after a prefix: the precompiled
# closure of one heavy header they include themselves (see
# lutmora_plan_header_checks). Without a prefix, or with another compiler,
# the unit holds the header alone, as written.
option(LUTMORA_HEADER_CHECK "Compile every public header alone as part of the build" ON)
function(lutmora_check_headers target include_dir)
  if(NOT LUTMORA_HEADER_CHECK)
    return()
  endif()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${include_dir}/*.hpp" "${include_dir}/*.h")
  if(NOT headers)
    return()
  endif()
  # Where an #include <top/...> of another header can be found.
  file(GLOB tops RELATIVE "${include_dir}" "${include_dir}/*")
  foreach(top IN LISTS tops)
    if(IS_DIRECTORY "${include_dir}/${top}")
      set_property(GLOBAL APPEND PROPERTY LUTMORA_HEADER_ROOTS_${top} "${include_dir}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY LUTMORA_HEADER_CHECKS "${target}")
  set_property(GLOBAL PROPERTY LUTMORA_HEADER_CHECK_DIR_${target} "${include_dir}")
  set_property(GLOBAL PROPERTY LUTMORA_HEADER_CHECK_LIST_${target} "${headers}")
  set_property(GLOBAL APPEND PROPERTY LUTMORA_ALL_HEADERS ${headers})
endfunction()

# Reads <header>'s include lines: INCLUDES_<id> its includes as written
# (resolved to a path where they name a project header, else "<name>"),
# and EARLY_<id> whether every include comes before the first line of code
# and outside any #if (a header that includes late or conditionally is
# never checked after a prefix, and never gives one).
function(lutmora_scan_header header id)
  file(STRINGS "${header}" include_lines ENCODING UTF-8 REGEX "^[ \t]*#[ \t]*include")
  list(LENGTH include_lines wanted)
  set(includes)
  set(early TRUE)
  set(seen 0)
  set(code FALSE)
  set(in_comment FALSE)
  if(wanted GREATER 0)
    file(STRINGS "${header}" lines ENCODING UTF-8)
    foreach(line IN LISTS lines)
      if(seen EQUAL wanted)
        break()
      endif()
      if(in_comment)
        if(line MATCHES "\\*/")
          set(in_comment FALSE)
        endif()
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        math(EXPR seen "${seen} + 1")
        set(name "${CMAKE_MATCH_1}")
        if(code)
          set(early FALSE)
        endif()
        set(found "<${name}>")
        string(REGEX REPLACE "/.*" "" top "${name}")
        get_property(roots GLOBAL PROPERTY LUTMORA_HEADER_ROOTS_${top})
        foreach(root IN LISTS roots)
          if(EXISTS "${root}/${name}")
            set(found "${root}/${name}")
            break()
          endif()
        endforeach()
        list(APPEND includes "${found}")
      elseif(line MATCHES "^[ \t]*#[ \t]*include")
        math(EXPR seen "${seen} + 1")
        set(early FALSE)
      elseif(line MATCHES "^[ \t]*(//.*)?$")
      elseif(line MATCHES "^[ \t]*/\\*")
        if(NOT line MATCHES "\\*/")
          set(in_comment TRUE)
        endif()
      elseif(line MATCHES "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif|else|endif)")
        set(early FALSE)
      elseif(line MATCHES "^[ \t]*#")
      else()
        set(code TRUE)
      endif()
    endforeach()
    if(NOT seen EQUAL wanted)
      set(early FALSE)
    endif()
  endif()
  set_property(GLOBAL PROPERTY LUTMORA_HDR_INCLUDES_${id} "${includes}")
  set_property(GLOBAL PROPERTY LUTMORA_HDR_EARLY_${id} ${early})
endfunction()

# Creates every <target>-headers library. With clang, a header H is checked
# after a prefix P, the precompiled closure of another header, when
#   - H includes P, directly or through headers that include early and
#     unconditionally: everything P's closure declares, H alone declares
#     too before its first line of code;
#   - H itself includes early and unconditionally, so no line of H comes
#     before what it includes;
#   - P's closure does not hold H (an include cycle would make H's check
#     empty).
# A forgotten include therefore still fails, in H's check or in that of the
# header that forgot it. The prefixes are chosen by what they save (the
# headers their checks no longer parse, against what each costs), and each
# check starts from the largest of its candidates among them. A prefix of a
# header of the same component is that header's own check, built into a
# precompiled header instead of an object (cmake/header-check-compile.sh);
# a prefix of another component's header is built once for each component
# whose checks start from it, with that component's flags. Each check unit
# is only parsed.
set(LUTMORA_HEADER_PREFIX_MIN 4 CACHE STRING
    "Smallest closure (headers named, the project's and outside ones) a header-check prefix is made of")
set(LUTMORA_HEADER_PREFIX_MIN_USES 2 CACHE STRING
    "Fewest checks that start from a prefix for it to be precompiled")
set(LUTMORA_HEADER_PREFIX_MIN_SHARED 3 CACHE STRING
    "Fewest checks that start from another component's header before it is precompiled for them")
set(LUTMORA_HEADER_PREFIX_MIN_GAIN 40 CACHE STRING
    "What a header-check prefix must save, in headers its checks no longer parse, beyond its own cost")
# What candidate <cid> of lutmora_plan_header_checks would save now, in
# headers parsed: for each check that would take it, the headers its closure
# names beyond the check's present prefix's, less its own cost (see there).
function(lutmora_prefix_gain cid out)
  set(gain 0)
  foreach(user IN LISTS users_${cid})
    if(NOT is_prefix_${user} AND size_${cid} GREATER cur_${user})
      math(EXPR gain "${gain} + ${size_${cid}} - ${cur_${user}}")
    endif()
  endforeach()
  if(own_${cid})
    math(EXPR gain "${gain} - ${cur_${cid}} - ${LUTMORA_HEADER_PREFIX_MIN_GAIN}")
  else()
    math(EXPR gain "${gain} - ${size_${cid}} - ${LUTMORA_HEADER_PREFIX_MIN_GAIN}")
  endif()
  set(${out} ${gain} PARENT_SCOPE)
endfunction()

# A queue entry "<saving>:<cid>", the saving in eight digits so that the
# entries' text sorts as their savings.
function(lutmora_prefix_queue_entry gain cid out)
  string(LENGTH "${gain}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  set(${out} "${zeros}${gain}:${cid}" PARENT_SCOPE)
endfunction()

function(lutmora_plan_header_checks)
  get_property(checks GLOBAL PROPERTY LUTMORA_HEADER_CHECKS)
  get_property(all GLOBAL PROPERTY LUTMORA_ALL_HEADERS)
  set(prefixes_on FALSE)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(prefixes_on TRUE)
  endif()
  if(prefixes_on)
    # The include graph: direct includes, then closures by fixed point,
    # visiting each header after what it includes (a depth-first order), so
    # that one pass settles all but the include cycles.
    set(ids)
    foreach(header IN LISTS all)
      string(MD5 id "${header}")
      lutmora_scan_header("${header}" ${id})
      get_property(inc GLOBAL PROPERTY LUTMORA_HDR_INCLUDES_${id})
      get_property(early GLOBAL PROPERTY LUTMORA_HDR_EARLY_${id})
      set(early_${id} ${early})
      set(any_${id} "${inc}")
      # What an including header is sure to have declared once this one is
      # included: its includes only where they are early and unconditional.
      set(sure_${id})
      if(early)
        set(sure_${id} "${inc}")
      endif()
      set(inc_ids_${id})
      foreach(included IN LISTS inc)
        if(NOT included MATCHES "^<")
          string(MD5 other "${included}")
          list(APPEND inc_ids_${id} ${other})
        endif()
      endforeach()
      list(APPEND ids ${id})
    endforeach()
    set(order)
    foreach(root IN LISTS ids)
      if(seen_${root})
        continue()
      endif()
      set(seen_${root} TRUE)
      set(stack ${root})
      while(stack)
        list(GET stack -1 top)
        set(next)
        foreach(child IN LISTS inc_ids_${top})
          if(NOT seen_${child})
            set(next ${child})
            break()
          endif()
        endforeach()
        if(next)
          set(seen_${next} TRUE)
          list(APPEND stack ${next})
        else()
          list(POP_BACK stack)
          list(APPEND order ${top})
        endif()
      endwhile()
    endforeach()
    set(changed TRUE)
    while(changed)
      set(changed FALSE)
      foreach(id IN LISTS order)
        foreach(kind any sure)
          if(kind STREQUAL "sure" AND NOT early_${id})
            continue()
          endif()
          set(grown "${${kind}_${id}}")
          list(LENGTH grown before)
          foreach(other IN LISTS inc_ids_${id})
            list(APPEND grown ${${kind}_${other}})
          endforeach()
          list(REMOVE_DUPLICATES grown)
          list(LENGTH grown after)
          if(NOT after EQUAL before)
            set(${kind}_${id} "${grown}")
            set(changed TRUE)
          endif()
        endforeach()
      endforeach()
    endwhile()
  endif()

  foreach(target IN LISTS checks)
    get_property(include_dir GLOBAL PROPERTY LUTMORA_HEADER_CHECK_DIR_${target})
    get_property(headers GLOBAL PROPERTY LUTMORA_HEADER_CHECK_LIST_${target})
    set(unit_dir "${CMAKE_BINARY_DIR}/header_check/${target}")
    # Marks of this component's headers and of the other components'
    # headers it precompiles, cleared before the next component.
    foreach(mark IN LISTS marks)
      unset(${mark})
    endforeach()
    set(marks)
    foreach(header IN LISTS headers)
      string(MD5 id "${header}")
      set(own_${id} TRUE)
      list(APPEND marks own_${id})
    endforeach()
    # The prefixes, chosen greedily by what they save. A check after prefix
    # P parses its header's closure less P's, so P saves, for each check
    # that takes it, the headers P's closure names beyond those of the
    # prefix that check had (closures named by more headers take longer to
    # parse, closely: a correlation of 0.89 over the checks made alone).
    # A prefix costs what it takes from itself (a header that is a prefix is
    # checked alone, its check compiled into the precompiled header), or its
    # whole closure once more for another component's header, and
    # LUTMORA_HEADER_PREFIX_MIN_GAIN for loading it and for its file. The
    # prefix saving the most goes first; a candidate's saving only falls as
    # others are taken, so one whose saving, taken again, still leads is the
    # best one (a lazy greedy choice).
    set(candidates)
    foreach(header IN LISTS headers)
      string(MD5 id "${header}")
      set(prefix_${id})
      set(cur_${id} 0)
      set(is_prefix_${id} FALSE)
      list(APPEND marks prefix_${id} cur_${id} is_prefix_${id})
      set(cands_${id})
      # A header on an include cycle (its closure holds itself) is checked
      # alone: a prefix from the cycle would already hold it.
      if(NOT prefixes_on OR NOT early_${id} OR header IN_LIST any_${id})
        continue()
      endif()
      foreach(candidate IN LISTS sure_${id})
        if(candidate MATCHES "^<")
          continue()
        endif()
        string(MD5 cid "${candidate}")
        if(NOT DEFINED size_${cid})
          list(LENGTH any_${cid} size_${cid})
        endif()
        if(size_${cid} LESS LUTMORA_HEADER_PREFIX_MIN)
          continue()
        endif()
        list(APPEND cands_${id} ${cid})
        if(NOT DEFINED path_${cid})
          set(path_${cid} "${candidate}")
          list(APPEND candidates ${cid})
          list(APPEND marks users_${cid} path_${cid})
        endif()
        list(APPEND users_${cid} ${id})
      endforeach()
      list(APPEND marks cands_${id})
    endforeach()
    set(queue)
    foreach(cid IN LISTS candidates)
      lutmora_prefix_gain(${cid} gain)
      if(gain GREATER 0)
        lutmora_prefix_queue_entry(${gain} ${cid} entry)
        list(APPEND queue "${entry}")
      endif()
    endforeach()
    list(SORT queue ORDER DESCENDING)
    set(chosen)
    while(queue)
      list(POP_FRONT queue entry)
      string(REGEX REPLACE "^.*:" "" cid "${entry}")
      lutmora_prefix_gain(${cid} gain)
      if(gain LESS_EQUAL 0)
        continue()
      endif()
      set(next 0)
      if(queue)
        list(GET queue 0 next)
        string(REGEX REPLACE "^0*([0-9]+):.*$" "\\1" next "${next}")
      endif()
      if(gain LESS next)
        lutmora_prefix_queue_entry(${gain} ${cid} entry)
        list(APPEND queue "${entry}")
        list(SORT queue ORDER DESCENDING)
        continue()
      endif()
      list(APPEND chosen ${cid})
      set(chosen_${cid} TRUE)
      list(APPEND marks chosen_${cid})
      if(own_${cid})
        set(is_prefix_${cid} TRUE)
        set(prefix_${cid})
        set(cur_${cid} 0)
      endif()
      foreach(user IN LISTS users_${cid})
        if(NOT is_prefix_${user} AND size_${cid} GREATER cur_${user})
          set(prefix_${user} ${cid})
          set(cur_${user} ${size_${cid}})
        endif()
      endforeach()
    endwhile()
    # A prefix that fewer than LUTMORA_HEADER_PREFIX_MIN_USES checks start
    # from (LUTMORA_HEADER_PREFIX_MIN_SHARED for another component's header)
    # is not worth its precompiled header (its file, its share of a warm
    # cache's copies). Its checks, and the header it was, take the best
    # prefix left to them, until no prefix falls short.
    set(dropped TRUE)
    while(dropped)
      set(dropped FALSE)
      foreach(cid IN LISTS chosen)
        set(uses_${cid} 0)
      endforeach()
      foreach(header IN LISTS headers)
        string(MD5 id "${header}")
        if(NOT prefix_${id} STREQUAL "")
          math(EXPR uses_${prefix_${id}} "${uses_${prefix_${id}}} + 1")
        endif()
      endforeach()
      set(kept)
      foreach(cid IN LISTS chosen)
        set(least ${LUTMORA_HEADER_PREFIX_MIN_USES})
        if(NOT own_${cid})
          set(least ${LUTMORA_HEADER_PREFIX_MIN_SHARED})
        endif()
        if(uses_${cid} LESS least)
          set(dropped TRUE)
          set(chosen_${cid} FALSE)
          set(is_prefix_${cid} FALSE)
        else()
          list(APPEND kept ${cid})
        endif()
      endforeach()
      set(chosen ${kept})
      if(dropped)
        foreach(header IN LISTS headers)
          string(MD5 id "${header}")
          if(is_prefix_${id} OR (NOT prefix_${id} STREQUAL "" AND chosen_${prefix_${id}}))
            continue()
          endif()
          set(prefix_${id})
          set(cur_${id} 0)
          foreach(cid IN LISTS cands_${id})
            if(chosen_${cid} AND size_${cid} GREATER cur_${id})
              set(prefix_${id} ${cid})
              set(cur_${id} ${size_${cid}})
            endif()
          endforeach()
        endforeach()
      endif()
    endwhile()
    set(own_prefixes)
    set(foreign_prefixes)
    foreach(cid IN LISTS chosen)
      if(own_${cid})
        list(APPEND own_prefixes "${path_${cid}}")
      else()
        list(APPEND foreign_prefixes "${path_${cid}}")
      endif()
    endforeach()
    foreach(header IN LISTS headers)
      string(MD5 id "${header}")
      if(NOT prefix_${id} STREQUAL "")
        set(prefix_${id} "${path_${prefix_${id}}}")
      endif()
    endforeach()

    set(units)
    set(prefix_units)
    foreach(header IN LISTS headers foreign_prefixes)
      if(header IN_LIST headers)
        file(RELATIVE_PATH relative "${include_dir}" "${header}")
      else()
        string(REGEX REPLACE "^.*/include/" "" relative "${header}")
      endif()
      string(MAKE_C_IDENTIFIER "${relative}" unit_name)
      set(suffix ".cpp")
      if(header IN_LIST own_prefixes OR NOT header IN_LIST headers)
        set(suffix ".prefix.cpp")
      endif()
      set(unit "${unit_dir}/${unit_name}${suffix}")
      set(content "#include <${relative}>\n")
      set(existing "")
      if(EXISTS "${unit}")
        file(READ "${unit}" existing)
      endif()
      if(NOT existing STREQUAL content)
        file(WRITE "${unit}" "${content}")
      endif()
      string(MD5 hid "${header}")
      if(suffix STREQUAL ".prefix.cpp")
        list(APPEND prefix_units "${unit}")
        set(pch_of_${hid} "${unit_dir}/${unit_name}.pch")
        # The object ninja knows the prefix by (it is written beside it).
        set(pch_object_of_${hid}
            "${CMAKE_BINARY_DIR}/CMakeFiles/${target}-header-prefixes.dir/header_check/${target}/${unit_name}.prefix.cpp.o")
      else()
        list(APPEND units "${unit}")
        set(unit_of_${hid} "${unit}")
      endif()
    endforeach()
    foreach(header IN LISTS headers)
      string(MD5 id "${header}")
      set(prefix "${prefix_${id}}")
      if(NOT prefix OR NOT unit_of_${id})
        continue()
      endif()
      string(MD5 pid "${prefix}")
      set_property(SOURCE "${unit_of_${id}}" APPEND PROPERTY COMPILE_OPTIONS
                   -include-pch "${pch_of_${pid}}")
      set_property(SOURCE "${unit_of_${id}}" APPEND PROPERTY OBJECT_DEPENDS
                   "${pch_object_of_${pid}}")
    endforeach()

    foreach(library IN ITEMS ${target}-header-prefixes ${target}-headers)
      if(library STREQUAL "${target}-header-prefixes")
        set(sources ${prefix_units})
      else()
        set(sources ${units})
      endif()
      if(NOT sources)
        continue()
      endif()
      add_library(${library} OBJECT ${sources})
      # Each header is checked in a unit of its own, never batched with others.
      set_target_properties(${library} PROPERTIES UNITY_BUILD OFF)
      target_link_libraries(${library} PRIVATE ${target})
      target_compile_options(${library} PRIVATE -g0 -fno-sanitize=all)
      if(prefixes_on)
        set_target_properties(${library} PROPERTIES CXX_COMPILER_LAUNCHER
          "${CMAKE_SOURCE_DIR}/cmake/header-check-compile.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")
      endif()
    endforeach()
  endforeach()
endfunction()

function(lutmora_add_component_tests name)
  if(NOT LUTMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRECOMPILE;SUITE_COSTS" ${ARGN})
  add_executable(${name}-tests ${ARG_SOURCES})
  lutmora_test_program(${name}-tests)
  lutmora_precompile(${name}-tests HEADERS <gtest/gtest.h> ${ARG_PRECOMPILE})
  target_include_directories(${name}-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                   ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${name}-tests PRIVATE ${name} ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name}-tests PRIVATE
    LUTMORA_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
  lutmora_add_test_suites(${name}-tests LABELS ${name} COSTS ${ARG_SUITE_COSTS})
endfunction()

# Registers one CTest test per group of LUTMORA_TEST_SUITE_GROUP consecutive
# GoogleTest suites of <target>, each running the executable once with
# `--gtest_filter=<Suite>.*:<Suite>.*...`, named `<target>:<Suite>+<Suite>...`.
# The suites are listed when the executable links, as gtest_discover_tests
# lists cases. Groups rather than a process per case or per suite: a
# sanitized test executable spends a tenth to a quarter of a
# processor-second starting and leaving (globals registered with
# AddressSanitizer, the leak check's scan), and most suites check less than
# that. Every case still runs, and a failing group prints each case's
# result; a group of 1 gives each suite its own process again.
#
# COSTS names the suites that take long, each as `<Suite>=<seconds>` (about
# how long it takes in the sanitized tree on two processors); a group's CTest
# COST is the sum of its suites'. CTest starts the tests of highest cost
# first, and a fresh tree has no record of earlier runs to order them by
# otherwise: the long ones would start in the order they were declared, the
# last of them near the end of the run, when the other processors have run
# out of work. A cost only orders the run; CTest replaces it with the times it
# measures once a tree has run its tests.
#   lutmora_add_test_suites(<target> LABELS <labels> [TIMEOUT <s>]
#                           [EXCLUDE <suite>...] [COSTS <Suite>=<s>...])
set(LUTMORA_TEST_SUITE_GROUP 8 CACHE STRING "GoogleTest suites that share one CTest test (and process)")
function(lutmora_add_test_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;EXCLUDE;COSTS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1500)
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  list(JOIN ARG_LABELS "," labels)
  list(JOIN ARG_EXCLUDE "," excluded)
  list(JOIN ARG_COSTS "," costs)
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS "${ctest_file}"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_NAME_PREFIX=${target}:"
            -D "CTEST_FILE=${ctest_file}"
            -D "TEST_LABELS=${labels}"
            -D "TEST_TIMEOUT=${ARG_TIMEOUT}"
            -D "TEST_SUITE_GROUP=${LUTMORA_TEST_SUITE_GROUP}"
            -D "EXCLUDED_SUITES=${excluded}"
            -D "SUITE_COSTS=${costs}"
            -D "WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
            -P "${LUTMORA_TEST_SUITES_SCAN}"
    VERBATIM)
  # CTest reads the listing through a file written now, so that a tree
  # whose executable was never built reports that instead of passing.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}"
       "if(EXISTS \"${ctest_file}\")\n"
       "  include(\"${ctest_file}\")\n"
       "else()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
set(LUTMORA_TEST_SUITES_SCAN "${CMAKE_CURRENT_LIST_DIR}/LutmoraTestSuitesScan.cmake")

function(lutmora_add_fuzz_target name)
  if(NOT LUTMORA_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DICT;RUNS" "SOURCES;DEPS;SEEDS" ${ARGN})
  if(NOT ARG_RUNS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "fuzz target ${name} needs RUNS, the inputs its fixed run executes")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                             ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  add_dependencies(lutmora-fuzz ${name})
  set(seeds)
  foreach(seed IN LISTS ARG_SEEDS)
    list(APPEND seeds "${CMAKE_CURRENT_SOURCE_DIR}/${seed}")
  endforeach()
  list(JOIN seeds "," seed_list)
  set(dict "")
  if(ARG_DICT)
    set(dict "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DICT}")
  endif()
  set_property(GLOBAL APPEND PROPERTY LUTMORA_FUZZ_TARGETS
               "${name}|$<TARGET_FILE:${name}>|${seed_list}|${dict}|${ARG_RUNS}")
endfunction()
