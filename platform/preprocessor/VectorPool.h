// Reused vectors, so that macro expansion does not allocate once warm.
#pragma once

#include <memory>
#include <vector>

namespace stage::pp {

template <class T> class VectorPool {
public:
    // An empty vector, keeping the capacity it had when it was given back.
    std::vector<T>* Acquire() {
        if (FFree.empty()) {
            FAll.push_back(std::make_unique<std::vector<T>>());
            return FAll.back().get();
        }
        std::vector<T>* v = FFree.back();
        FFree.pop_back();
        return v;
    }

    void Release(std::vector<T>* V) {
        V->clear();
        FFree.push_back(V);
    }

private:
    std::vector<std::unique_ptr<std::vector<T>>> FAll;
    std::vector<std::vector<T>*> FFree;
};

// Holds an acquired vector for one scope.
template <class T> class PooledVector {
public:
    explicit PooledVector(VectorPool<T>& Pool) : FPool(Pool), FVector(Pool.Acquire()) {}
    ~PooledVector() { FPool.Release(FVector); }
    PooledVector(const PooledVector&) = delete;
    PooledVector& operator=(const PooledVector&) = delete;

    std::vector<T>& operator*() const { return *FVector; }
    std::vector<T>* operator->() const { return FVector; }

private:
    VectorPool<T>& FPool;
    std::vector<T>* FVector;
};

} // namespace stage::pp
