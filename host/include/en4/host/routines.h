// The filter's output routines as C++ descriptors, made from the one list in
// vs_en4.h: for each routine its id, its name, the names of its arguments,
// its C function type and the Sink member that hears it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "en4/host/sink.h"
#include "vs_en4.h"

namespace en4::host {

// Descriptor of the routine with id `Id`:
//   kId, kName ("SoChar"), kArguments (the names of its own arguments),
//   Function (its C type, the user words last), Arguments (the types of its
//   own arguments, as ArgumentTypes<...>), kMember (the Sink member).
template <std::int32_t Id>
struct Routine;

// The types of a routine's own arguments.
template <class... Own>
struct ArgumentTypes {};

namespace detail {

// How a Sink member takes each argument the filter passes.
template <class Wire>
struct SinkArgument {
  using type = Wire;
};
template <>
struct SinkArgument<const TabStopOut *> {
  using type = const TabStopOut &;
};

// A routine's types from its own argument types (after a leading void).
template <class Void, class... Own>
struct Signature;
template <class... Own>
struct Signature<void, Own...> {
  using Arguments = ArgumentTypes<Own...>;
  using Function = std::int32_t(Own..., std::uint32_t, std::uint32_t);
  template <class Result>
  using Member = Result (Sink::*)(typename SinkArgument<Own>::type...);
};

template <class... Names>
constexpr std::array<std::string_view, sizeof...(Names)> argumentNames(int, Names... names) {
  return {std::string_view(names)...};
}

template <std::int32_t Id>
struct ArgumentNames;
#define EN4_ARGUMENT_NAME(name) , #name
#define EN4_NAMES(ID, id, Name, event, arguments)              \
  template <>                                                  \
  struct ArgumentNames<ID> {                                   \
    static constexpr auto kNames = argumentNames(0 arguments); \
  };
VS_EN4_OUTPUT_ROUTINES(EN4_NAMES, EN4_ARGUMENT_NAME, EN4_ARGUMENT_NAME)
#undef EN4_NAMES
#undef EN4_ARGUMENT_NAME

}  // namespace detail

#define EN4_INT_ARGUMENT(name) , std::int32_t
#define EN4_TAB_ARGUMENT(name) , const TabStopOut *
#define EN4_ROUTINE(ID, id, Name, event, arguments)                                            \
  template <>                                                                                  \
  struct Routine<ID> {                                                                         \
    static constexpr std::int32_t kId = id;                                                    \
    static constexpr std::string_view kName = "So" #Name;                                      \
    static constexpr auto kArguments = detail::ArgumentNames<ID>::kNames;                      \
    using Function = detail::Signature<void arguments>::Function;                              \
    using Arguments = detail::Signature<void arguments>::Arguments;                            \
    static constexpr auto kMember = &Sink::event;                                              \
    static_assert(std::is_same_v<std::remove_const_t<decltype(kMember)>,                       \
                                 detail::Signature<void arguments>::Member<                    \
                                     std::conditional_t<ID == SO_BREAK, std::int32_t, void>>>, \
                  "Sink::" #event " must take the arguments of So" #Name);                     \
  };
VS_EN4_OUTPUT_ROUTINES(EN4_ROUTINE, EN4_INT_ARGUMENT, EN4_TAB_ARGUMENT)
#undef EN4_ROUTINE
#undef EN4_TAB_ARGUMENT
#undef EN4_INT_ARGUMENT

// Every routine's id, in the order of the list.
#define EN4_ROUTINE_ID(ID, id, Name, event, arguments) ID,
inline constexpr std::int32_t kRoutineIds[] = {VS_EN4_OUTPUT_ROUTINES(EN4_ROUTINE_ID, , )};
#undef EN4_ROUTINE_ID

// Calls f(Routine<Id>{}) for every routine, in the order of the list.
template <class F>
constexpr void forEachRoutine(F &&f) {
  [&]<std::size_t... K>(std::index_sequence<K...>) { (f(Routine<kRoutineIds[K]>{}), ...); }
  (std::make_index_sequence<std::size(kRoutineIds)>{});
}

}  // namespace en4::host
