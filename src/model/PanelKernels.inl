// Dense products and the fused GRU cell on packed weight panels (PackedMatrix),
// written once for any vector width. Kernels_avx2.cpp and Kernels_avx512.cpp
// include this file inside their own namespace, after defining the traits V of
// their instruction set:
//   using Reg; P (lanes = panel width); kRows x kPanels (the register tile of
//   linearRows); kGruBlocks (unit blocks per pass of gruCell);
//   zero(), broadcast(float), fmadd(a, b, c) = a * b + c, add, sub, mul,
//   widen(const float*) / widen(const uint16_t*) (P weights as floats),
//   loadN(p, n) / storeN(p, v, n) (the first n <= P lanes, the rest zero /
//   untouched), sigmoid(v), gateTanh(v).
// Each output is a sum over i in order, then its bias: the scalar kernels'
// formula with one accumulator per output instead of four.
// The including file includes <cstddef>, <cstdint>, <type_traits> and
// model/Kernels.h first (this file is read inside its namespace).

namespace panels
{

// Calls f(std::integral_constant<int, n>) for a run-time n in [N, Max].
template <int N, int Max, class F>
inline void withCount (int n, F&& f)
{
    if constexpr (N <= Max)
    {
        if (n == N)
            f (std::integral_constant<int, N> {});
        else
            withCount<N + 1, Max> (n, f);
    }
}

// acc[r][q] = sum over i of panel q's column i times X[r][i], for R rows and
// the group of NP panels at w (column i of all NP panels at w + i * NP * P).
template <class V, class T, int R, int NP>
inline void tile (const T* w, int in, const float* X, size_t xStride, typename V::Reg (&acc)[R][NP])
{
    for (int r = 0; r < R; ++r)
        for (int q = 0; q < NP; ++q)
            acc[r][q] = V::zero();
    for (int i = 0; i < in; ++i)
    {
        const T* wi = w + static_cast<size_t> (i) * NP * V::P;
        if constexpr (R == 1)
        {
            // One input row (the GRU cell): each weight vector feeds one
            // accumulator straight from memory, so up to 3 * kGruBlocks
            // accumulators fit in the registers.
            const typename V::Reg xv = V::broadcast (X[i]);
            for (int q = 0; q < NP; ++q)
                acc[0][q] = V::fmadd (V::widen (wi + q * V::P), xv, acc[0][q]);
        }
        else
        {
            typename V::Reg wv[NP];
            for (int q = 0; q < NP; ++q)
                wv[q] = V::widen (wi + q * V::P);
            for (int r = 0; r < R; ++r)
            {
                const typename V::Reg xv = V::broadcast (X[r * xStride + i]);
                for (int q = 0; q < NP; ++q)
                    acc[r][q] = V::fmadd (wv[q], xv, acc[r][q]);
            }
        }
    }
}

template <class V, class T>
const T* weightsOf (const tsr::PackedMatrix& W)
{
    if constexpr (std::is_same_v<T, float>)
        return W.data.data();
    else
        return W.halfData.data();
}

template <class V, class T, int R, int NP>
inline void linearTile (const tsr::PackedMatrix& W,
                        int p0,
                        const float* b,
                        const float* X,
                        size_t xStride,
                        float* Y,
                        size_t yStride)
{
    typename V::Reg acc[R][NP];
    tile<V, T, R, NP> (weightsOf<V, T> (W) + static_cast<size_t> (p0) * W.in * V::P, W.in, X, xStride, acc);
    for (int q = 0; q < NP; ++q)
    {
        const int o = (p0 + q) * V::P;
        const int count = W.out - o < V::P ? W.out - o : V::P;
        const typename V::Reg bias = b ? V::loadN (b + o, count) : V::zero();
        for (int r = 0; r < R; ++r)
            V::storeN (Y + r * yStride + o, V::add (acc[r][q], bias), count);
    }
}

// Panels are packed and taken in groups of kPanels; every block of kRows input
// rows passes over a group while it is in the L1 cache.
template <class V, class T>
void linearRows (const tsr::PackedMatrix& W, const float* b, const float* X, int xStride, float* Y, int yStride, int n)
{
    const int total = W.panels();
    for (int p0 = 0; p0 < total; p0 += V::kPanels)
        withCount<1, V::kPanels> (total - p0 < V::kPanels ? total - p0 : V::kPanels,
                                  [&] (auto np)
                                  {
                                      int r = 0;
                                      for (; r + V::kRows <= n; r += V::kRows)
                                          linearTile<V, T, V::kRows, np()> (W,
                                                                            p0,
                                                                            b,
                                                                            X + static_cast<size_t> (r) * xStride,
                                                                            xStride,
                                                                            Y + static_cast<size_t> (r) * yStride,
                                                                            yStride);
                                      for (; r < n; ++r)
                                          linearTile<V, T, 1, np()> (W,
                                                                     p0,
                                                                     b,
                                                                     X + static_cast<size_t> (r) * xStride,
                                                                     xStride,
                                                                     Y + static_cast<size_t> (r) * yStride,
                                                                     yStride);
                                  });
}

// The GRU update of units j0 .. j0 + count - 1 from the hidden products hr, hz,
// hn (without bias).
template <class V>
inline void gruUnits (typename V::Reg hr,
                      typename V::Reg hz,
                      typename V::Reg hn,
                      const float* bhh,
                      const float* xg,
                      const float* h,
                      float* hOut,
                      int H,
                      int j0,
                      int count)
{
    hr = V::add (hr, V::loadN (bhh + j0, count));
    hz = V::add (hz, V::loadN (bhh + H + j0, count));
    hn = V::add (hn, V::loadN (bhh + 2 * H + j0, count));
    const typename V::Reg r = V::sigmoid (V::add (V::loadN (xg + j0, count), hr));
    const typename V::Reg z = V::sigmoid (V::add (V::loadN (xg + H + j0, count), hz));
    const typename V::Reg nv = V::gateTanh (V::fmadd (r, hn, V::loadN (xg + 2 * H + j0, count)));
    const typename V::Reg keep = V::mul (z, V::loadN (h + j0, count));
    V::storeN (hOut + j0, V::fmadd (V::sub (V::broadcast (1.0f), z), nv, keep), count);
}

// Whh is packed by packGru: block k's reset, update and new rows are panels
// 3k, 3k + 1, 3k + 2, grouped by 3 * kGruBlocks panels (kGruBlocks blocks).
template <class V, class T>
void gruCell (const tsr::PackedMatrix& Whh, const float* bhh, const float* xg, const float* h, float* hOut, int H)
{
    const int blocks = (H + V::P - 1) / V::P;
    const T* w = weightsOf<V, T> (Whh);
    for (int b0 = 0; b0 < blocks; b0 += V::kGruBlocks)
        withCount<1, V::kGruBlocks> (blocks - b0 < V::kGruBlocks ? blocks - b0 : V::kGruBlocks,
                                     [&] (auto nb)
                                     {
                                         typename V::Reg acc[1][3 * nb()];
                                         tile<V, T, 1, 3 * nb()> (
                                             w + static_cast<size_t> (3 * b0) * H * V::P, H, h, 0, acc);
                                         for (int k = 0; k < nb(); ++k)
                                         {
                                             const int j0 = (b0 + k) * V::P;
                                             gruUnits<V> (acc[0][3 * k],
                                                          acc[0][3 * k + 1],
                                                          acc[0][3 * k + 2],
                                                          bhh,
                                                          xg,
                                                          h,
                                                          hOut,
                                                          H,
                                                          j0,
                                                          H - j0 < V::P ? H - j0 : V::P);
                                         }
                                     });
}

// A table with V's products and GRU cell on weights of type T (float or
// 16-bit) and the given kernels for the rest.
template <class V, class T>
constexpr tsr::KernelSet table (const char* name, const tsr::KernelSet& rest)
{
    tsr::KernelSet k = rest;
    k.name = name;
    k.panel = V::P;
    k.panelGroup = V::kPanels;
    k.gruBlocks = V::kGruBlocks;
    k.halfWeights = std::is_same_v<T, std::uint16_t>;
    k.linearRows = linearRows<V, T>;
    k.gruCell = gruCell<V, T>;
    return k;
}

} // namespace panels
