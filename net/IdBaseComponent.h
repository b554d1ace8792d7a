// The root of the network and message component classes.
#pragma once

namespace glp {

// Components are owned through std::unique_ptr by whoever created them;
// this base only gives the family a common, virtual destructor.
class TIdBaseComponent {
public:
    TIdBaseComponent() = default;
    TIdBaseComponent(const TIdBaseComponent&) = delete;
    TIdBaseComponent& operator=(const TIdBaseComponent&) = delete;
    virtual ~TIdBaseComponent() = default;
};

}  // namespace glp
