#pragma once
// A class and its room.
namespace probe {
class TWalk {
public:
  void Go();
  void Decide();
};
} // namespace probe
