# Shared libraries loaded on first use.
#
# kelbrin_lazy_libraries(<executable> <library file> ...) links the executable
# so that the given shared libraries are loaded only when one of their
# functions is first called, not when the program starts. An unattended run
# of a one-file task never calls the TLS and cipher libraries (only FTPS, mail,
# encrypted copies and stored passwords do), yet binding their symbols was
# half of the dynamic loader's work before the first file.
#
# How: every function the libraries export gets a hidden stub in the program
# (generated here from the libraries' dynamic symbol tables, x86-64 only). A
# stub jumps through a slot of its own; the first call finds the slot empty,
# loads the library (dlopen by its soname, so the one instance that any other
# module loads is shared), looks the function up in it (dlsym, the default
# version, as the link would) and fills the slot. Since the stubs are defined
# in the program, the link takes them instead of the libraries, and
# --as-needed drops the libraries from the program's needed list. A data
# symbol of a library cannot be deferred: a program that uses one still
# links that library as before (the check UnattendedProgramLoadsNoTlsLibrary
# tells). The stubs are hidden: no other module ever binds to them.
#
# Off (the libraries linked as usual) with KELBRIN_LAZY_LIBRARIES=OFF, on
# other processors and in the sanitizer and fuzzing builds.
option(KELBRIN_LAZY_LIBRARIES "Load the TLS and cipher libraries of KelBackup on first use" ON)
if(KELBRIN_LAZY_LIBRARIES AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  enable_language(ASM)
endif()

function(kelbrin_lazy_libraries target)
  if(NOT KELBRIN_LAZY_LIBRARIES OR KELBRIN_SANITIZE OR KELBRIN_TSAN OR KELBRIN_FUZZ
     OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" OR NOT CMAKE_NM
     OR NOT CMAKE_OBJDUMP)
    return()
  endif()
  set(_names "")
  set(_offsets "")
  set(_libs "")
  set(_stubs "")
  set(_blob_size 0)
  set(_index 0)
  set(_seen "")
  foreach(_file IN LISTS ARGN)
    get_filename_component(_real "${_file}" REALPATH)
    execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${_real}" OUTPUT_VARIABLE _head
                    RESULT_VARIABLE _rc ERROR_QUIET)
    if(NOT _rc EQUAL 0 OR NOT _head MATCHES "SONAME +([^\n ]+)")
      message(STATUS "Lazy libraries: no soname in ${_file}; ${target} links it as usual")
      return()
    endif()
    set(_soname "${CMAKE_MATCH_1}")
    execute_process(COMMAND "${CMAKE_NM}" -D --defined-only "${_real}" OUTPUT_VARIABLE _symbols
                    RESULT_VARIABLE _rc ERROR_QUIET)
    if(NOT _rc EQUAL 0)
      message(STATUS "Lazy libraries: cannot list ${_file}; ${target} links it as usual")
      return()
    endif()
    # "0000000000123450 T EVP_sha256@@OPENSSL_3.0.0": functions only, each
    # name once (a function of two versions is listed twice).
    string(REGEX MATCHALL "[0-9a-fA-F]+ [TWi] [A-Za-z_][A-Za-z0-9_]*" _lines "${_symbols}")
    list(TRANSFORM _lines REPLACE "^[0-9a-fA-F]+ [TWi] " "")
    list(REMOVE_DUPLICATES _lines)
    if(_seen)
      list(REMOVE_ITEM _lines ${_seen})
    endif()
    list(APPEND _seen ${_lines})
    # The library's first stub and its soname.
    string(APPEND _libs "  {${_index}, \"${_soname}\"},\n")
    foreach(_name IN LISTS _lines)
      string(APPEND _stubs
             "  .globl ${_name}\n  .hidden ${_name}\n  .type ${_name},@function\n${_name}:\n"
             "  movq kelbrin_lazy_slots+${_index}*8(%rip), %r11\n  testq %r11, %r11\n"
             "  jz 1f\n  jmpq *%r11\n1:\n  movl $${_index}, %r11d\n  jmp kelbrin_lazy_trampoline\n"
             "  .size ${_name}, .-${_name}\n")
      string(APPEND _names "  .asciz \"${_name}\"\n")
      string(APPEND _offsets "  .long ${_blob_size}\n")
      string(LENGTH "${_name}" _length)
      math(EXPR _blob_size "${_blob_size} + ${_length} + 1")
      math(EXPR _index "${_index} + 1")
    endforeach()
  endforeach()
  if(_index EQUAL 0)
    return()
  endif()

  set(_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_lazy")
  file(MAKE_DIRECTORY "${_dir}")
  # The stubs, their slots and names, and the trampoline that fills a slot:
  # it keeps the argument registers (general and vector, and %rax, the vector
  # count of a variadic call) across the lookup and jumps to the function.
  file(CONFIGURE OUTPUT "${_dir}/LazyStubs.S" @ONLY CONTENT [[
  .text
@_stubs@
  .globl kelbrin_lazy_trampoline
  .hidden kelbrin_lazy_trampoline
  .type kelbrin_lazy_trampoline,@function
kelbrin_lazy_trampoline:
  pushq %rbp
  movq %rsp, %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  subq $136, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movl %r11d, %edi
  call kelbrin_lazy_resolve
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $136, %rsp
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  jmpq *%r11
  .size kelbrin_lazy_trampoline, .-kelbrin_lazy_trampoline

  .bss
  .balign 8
  .globl kelbrin_lazy_slots
  .hidden kelbrin_lazy_slots
kelbrin_lazy_slots:
  .zero @_index@*8

  .section .rodata
  .balign 4
  .globl kelbrin_lazy_name_offsets
  .hidden kelbrin_lazy_name_offsets
kelbrin_lazy_name_offsets:
@_offsets@
  .globl kelbrin_lazy_names
  .hidden kelbrin_lazy_names
kelbrin_lazy_names:
@_names@
  .section .note.GNU-stack,"",@progbits
]])
  file(CONFIGURE OUTPUT "${_dir}/LazyLibraryList.inc" @ONLY CONTENT [[
// Generated by cmake/LazyLibraries.cmake: the first stub of each library.
constexpr unsigned LazyStubCount = @_index@;
constexpr TLazyLibrary LazyLibraryList[] = {
@_libs@};
]])
  target_sources(${target} PRIVATE "${_dir}/LazyStubs.S"
                                   "${PROJECT_SOURCE_DIR}/cmake/LazyLibraries.cpp")
  set_source_files_properties("${PROJECT_SOURCE_DIR}/cmake/LazyLibraries.cpp" TARGET_DIRECTORY
                              ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                              INCLUDE_DIRECTORIES "${_dir}")
  target_link_options(${target} PRIVATE -Wl,--as-needed)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  message(STATUS "Lazy libraries of ${target}: ${_index} functions of ${ARGN}")
endfunction()
