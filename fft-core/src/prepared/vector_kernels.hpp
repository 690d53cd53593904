// The inner loops of a transform written once over a vector unit's
// operations, included once per unit by kernels.cpp (so no include guard).
// The including namespace defines `Ops` (its vector type `V`, `lanes` floats
// wide, and its operations) and `LUTMORA_FFT_TARGET` as the unit's target
// attribute, so every function here is compiled for that unit alone. The
// functions take the unit as a template parameter (always `Ops`) only so that
// the branches for narrower stages than a unit has drop out.
//
// Every butterfly here is `apply` on lanes of tops, bottoms and their
// twiddles, the same operations as the scalar butterfly. Loops differ only
// in which butterflies share a pass over the data: a pass over neighbouring
// elements runs the narrow stages of a block of 2 * lanes before moving on,
// and a radix-4 pass runs stages h and 2h on four elements h apart. Each
// element still goes through the same butterflies in the same stage order.

using V = Ops::V;
inline constexpr std::uint64_t lanes = Ops::lanes;

// t = w * bottom; bottom = top - t; top = top + t, with w = c - i s, on one
// float or lane by lane.
template <typename T>
LUTMORA_FFT_TARGET inline void apply(T& tr, T& ti, T& br, T& bi, const T& c, const T& s) noexcept {
    const T t_re = c * br + s * bi;
    const T t_im = c * bi - s * br;
    br = tr - t_re;
    bi = ti - t_im;
    tr = tr + t_re;
    ti = ti + t_im;
}

// Butterfly m of the stage of half-span h alone, for the ends of a range
// that do not fill a vector.
LUTMORA_FFT_TARGET inline void butterfly(float* re, float* im, const float* cos_block,
                                         const float* sin_block, std::uint64_t h,
                                         std::uint64_t m) noexcept {
    const std::uint64_t v = m & (h - 1);
    const std::uint64_t top = 2 * m - v;
    const std::uint64_t bottom = top + h;
    apply(re[top], im[top], re[bottom], im[bottom], cos_block[v], sin_block[v]);
}

// Stage H < lanes on 2 * lanes neighbours, held as x (the first lanes) and y
// (the next) of each buffer.
template <std::uint64_t H, typename O = Ops>
LUTMORA_FFT_TARGET inline void narrow_stage(V& xr, V& yr, V& xi, V& yi, const V& c,
                                            const V& s) noexcept {
    V tr;
    V br;
    V ti;
    V bi;
    O::template split<H>(xr, yr, tr, br);
    O::template split<H>(xi, yi, ti, bi);
    apply(tr, ti, br, bi, c, s);
    O::template join<H>(tr, br, xr, yr);
    O::template join<H>(ti, bi, xi, yi);
}

// Butterflies [first, stop) of the stage of half-span h, `lanes` at a time
// from a multiple of `lanes` on. With h >= lanes (H = 0) a group's tops,
// bottoms and twiddles are contiguous; with h = H < lanes a group covers
// 2 * lanes neighbours, regrouped into tops and bottoms and back.
template <std::uint64_t H, typename O = Ops>
LUTMORA_FFT_TARGET void loop_range(float* re, float* im, const float* cos_block,
                                   const float* sin_block, std::uint64_t h, std::uint64_t first,
                                   std::uint64_t stop) noexcept {
    V narrow_c{};
    V narrow_s{};
    if constexpr (H != 0) {
        narrow_c = O::spread(cos_block, H);
        narrow_s = O::spread(sin_block, H);
    }
    std::uint64_t m = first;
    for (; m < stop && m % lanes != 0; ++m) {
        butterfly(re, im, cos_block, sin_block, h, m);
    }
    for (; m + lanes <= stop; m += lanes) {
        if constexpr (H == 0) {
            const std::uint64_t v = m & (h - 1);
            float* top_re = re + (2 * m - v);
            float* top_im = im + (2 * m - v);
            V tr = O::load(top_re);
            V ti = O::load(top_im);
            V br = O::load(top_re + h);
            V bi = O::load(top_im + h);
            apply(tr, ti, br, bi, O::load(cos_block + v), O::load(sin_block + v));
            O::store(top_re, tr);
            O::store(top_im, ti);
            O::store(top_re + h, br);
            O::store(top_im + h, bi);
        } else {
            float* block_re = re + 2 * m;
            float* block_im = im + 2 * m;
            V xr = O::load(block_re);
            V yr = O::load(block_re + lanes);
            V xi = O::load(block_im);
            V yi = O::load(block_im + lanes);
            narrow_stage<H, O>(xr, yr, xi, yi, narrow_c, narrow_s);
            O::store(block_re, xr);
            O::store(block_re + lanes, yr);
            O::store(block_im, xi);
            O::store(block_im + lanes, yi);
        }
    }
    for (; m < stop; ++m) {
        butterfly(re, im, cos_block, sin_block, h, m);
    }
}

template <typename O = Ops>
LUTMORA_FFT_TARGET void stage_loop(float* re, float* im, const float* cos_block,
                                   const float* sin_block, std::uint64_t h, std::uint64_t first,
                                   std::uint64_t stop) noexcept {
    if (h >= lanes) {
        loop_range<0, O>(re, im, cos_block, sin_block, h, first, stop);
        return;
    }
    if constexpr (O::lanes > 1) {
        if (h == 1) {
            loop_range<1, O>(re, im, cos_block, sin_block, h, first, stop);
            return;
        }
    }
    if constexpr (O::lanes > 2) {
        if (h == 2) {
            loop_range<2, O>(re, im, cos_block, sin_block, h, first, stop);
            return;
        }
    }
    if constexpr (O::lanes > 4) {
        loop_range<4, O>(re, im, cos_block, sin_block, h, first, stop);
    }
}

// Stages 1, 2, ... lanes in one pass over blocks of 2 * lanes elements.
inline constexpr std::uint64_t narrow_pass_stages = std::countr_zero(2 * lanes);

template <typename O = Ops>
LUTMORA_FFT_TARGET void narrow_pass(float* re, float* im, const float* cos, const float* sin,
                                    std::uint64_t n) noexcept {
    // Stage h reads its block at n - 2h; the last narrow stage's twiddles
    // fill a whole vector.
    V c[3]{};
    V s[3]{};
    for (std::uint64_t h = 1, j = 0; h < lanes; h *= 2, ++j) {
        c[j] = O::spread(cos + (n - 2 * h), h);
        s[j] = O::spread(sin + (n - 2 * h), h);
    }
    const V c_last = O::load(cos + (n - 2 * lanes));
    const V s_last = O::load(sin + (n - 2 * lanes));
    for (std::uint64_t base = 0; base < n; base += 2 * lanes) {
        V xr = O::load(re + base);
        V yr = O::load(re + base + lanes);
        V xi = O::load(im + base);
        V yi = O::load(im + base + lanes);
        if constexpr (O::lanes > 1) {
            narrow_stage<1, O>(xr, yr, xi, yi, c[0], s[0]);
        }
        if constexpr (O::lanes > 2) {
            narrow_stage<2, O>(xr, yr, xi, yi, c[1], s[1]);
        }
        if constexpr (O::lanes > 4) {
            narrow_stage<4, O>(xr, yr, xi, yi, c[2], s[2]);
        }
        apply(xr, xi, yr, yi, c_last, s_last);
        O::store(re + base, xr);
        O::store(re + base + lanes, yr);
        O::store(im + base, xi);
        O::store(im + base + lanes, yi);
    }
}

// Stages h and 2h (h >= lanes, 4h <= n) in one pass: for each group of 4h
// elements and each v < h, elements a, b, c, d = v, v + h, v + 2h, v + 3h go
// through stage h as (a, b) and (c, d) with twiddle v, then stage 2h as
// (a, c) with twiddle v and (b, d) with twiddle v + h.
template <typename O = Ops>
LUTMORA_FFT_TARGET void radix4_pass(float* re, float* im, const float* cos, const float* sin,
                                    std::uint64_t n, std::uint64_t h) noexcept {
    const float* cos_h = cos + (n - 2 * h);
    const float* sin_h = sin + (n - 2 * h);
    const float* cos_2h = cos + (n - 4 * h);
    const float* sin_2h = sin + (n - 4 * h);
    for (std::uint64_t base = 0; base < n; base += 4 * h) {
        for (std::uint64_t v = 0; v < h; v += lanes) {
            float* pr = re + base + v;
            float* pi = im + base + v;
            V ar = O::load(pr);
            V ai = O::load(pi);
            V br = O::load(pr + h);
            V bi = O::load(pi + h);
            V cr = O::load(pr + 2 * h);
            V ci = O::load(pi + 2 * h);
            V dr = O::load(pr + 3 * h);
            V di = O::load(pi + 3 * h);
            const V wc = O::load(cos_h + v);
            const V ws = O::load(sin_h + v);
            apply(ar, ai, br, bi, wc, ws);
            apply(cr, ci, dr, di, wc, ws);
            apply(ar, ai, cr, ci, O::load(cos_2h + v), O::load(sin_2h + v));
            apply(br, bi, dr, di, O::load(cos_2h + v + h), O::load(sin_2h + v + h));
            O::store(pr, ar);
            O::store(pi, ai);
            O::store(pr + h, br);
            O::store(pi + h, bi);
            O::store(pr + 2 * h, cr);
            O::store(pi + 2 * h, ci);
            O::store(pr + 3 * h, dr);
            O::store(pi + 3 * h, di);
        }
    }
}

template <typename O = Ops>
LUTMORA_FFT_TARGET std::uint64_t whole_stages(float* re, float* im, const float* cos,
                                              const float* sin, std::uint64_t n, std::uint64_t h,
                                              std::uint64_t stages) noexcept {
    if (h == 1 && stages >= narrow_pass_stages) {
        narrow_pass<O>(re, im, cos, sin, n);
        return narrow_pass_stages;
    }
    if (h >= lanes && stages >= 2) {
        radix4_pass<O>(re, im, cos, sin, n, h);
        return 2;
    }
    stage_loop<O>(re, im, cos + (n - 2 * h), sin + (n - 2 * h), h, 0, n / 2);
    return 1;
}

// With index bits (a, b, c), a and c of reversal_bits bits each, the
// reversal maps (a, b, c) to (rev c, rev b, rev a): the tile of all (a, c)
// at middle bits b goes to the tile at rev b, transposed with both
// coordinates reversed. A tile is read as whole rows (row rev i into line i)
// and written as the plain transpose of what was read (its column j becomes
// row rev j), by vector transposes of `lanes` x `lanes`. Both tiles of a pair
// are read before either is written, as they trade places.
template <typename O = Ops>
LUTMORA_FFT_TARGET void read_tile(const float* x, std::uint64_t row_stride, std::uint64_t b,
                                  float (&tile)[reversal_tile][reversal_tile]) noexcept {
    for (std::uint64_t i = 0; i < reversal_tile; ++i) {
        const float* row = x + tile_flip[i] * row_stride + b * reversal_tile;
#pragma GCC unroll 16
        for (std::uint64_t k = 0; k < reversal_tile; k += lanes) {
            O::store(&tile[i][k], O::load(row + k));
        }
    }
}

template <typename O = Ops>
LUTMORA_FFT_TARGET void write_tile(float* x, std::uint64_t row_stride, std::uint64_t b,
                                   const float (&tile)[reversal_tile][reversal_tile]) noexcept {
    // Each row of x is written whole, from every transposed block of its
    // lines, before the next: the rows lie n / 16 apart, often in one cache
    // set, and a row written in parts could leave the cache in between.
    constexpr std::uint64_t parts = reversal_tile / lanes;
    for (std::uint64_t col = 0; col < reversal_tile; col += lanes) {
        V block[parts][lanes];
#pragma GCC unroll 16
        for (std::uint64_t part = 0; part < parts; ++part) {
#pragma GCC unroll 8
            for (std::uint64_t k = 0; k < lanes; ++k) {
                block[part][k] = O::load(&tile[part * lanes + k][col]);
            }
            O::transpose(block[part]);
        }
#pragma GCC unroll 8
        for (std::uint64_t r = 0; r < lanes; ++r) {
            float* row = x + tile_flip[col + r] * row_stride + b * reversal_tile;
#pragma GCC unroll 16
            for (std::uint64_t part = 0; part < parts; ++part) {
                O::store(row + part * lanes, block[part][r]);
            }
        }
    }
}

template <typename O = Ops>
LUTMORA_FFT_TARGET void reverse_tiles(float* x, std::uint64_t n) noexcept {
    const auto d = static_cast<std::uint32_t>(std::countr_zero(n));
    const std::uint32_t middle = d - 2 * reversal_bits;
    const std::uint64_t row_stride = n / reversal_tile;
    alignas(64) float first[reversal_tile][reversal_tile];
    alignas(64) float second[reversal_tile][reversal_tile];
    for (std::uint64_t b = 0; b < (std::uint64_t{1} << middle); ++b) {
        const std::uint64_t partner =
            middle == 0 ? 0 : reverse_bits(static_cast<std::uint32_t>(b), middle);
        if (partner < b) {
            continue;
        }
        read_tile<O>(x, row_stride, b, first);
        if (partner == b) {
            write_tile<O>(x, row_stride, b, first);
            continue;
        }
        read_tile<O>(x, row_stride, partner, second);
        write_tile<O>(x, row_stride, partner, first);
        write_tile<O>(x, row_stride, b, second);
    }
}
