#pragma once
// The keys that sign the program packages of the tests (never a release
// key): Ed25519 key pairs made from fixed seeds.
#include <QByteArray>

#include <sodium.h>

namespace testkit {

struct TestSigningKey {
    QByteArray publicKey;
    QByteArray secretKey;
};

// The key pair of a 32-byte seed; empty when the library cannot start.
inline TestSigningKey SigningKeyFromSeed(const unsigned char (&seed)[crypto_sign_SEEDBYTES])
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    TestSigningKey key;
    if (sodium_init() < 0 || crypto_sign_seed_keypair(pk, sk, seed) != 0)
        return key;
    key.publicKey = QByteArray(reinterpret_cast<const char*>(pk), sizeof pk);
    key.secretKey = QByteArray(reinterpret_cast<const char*>(sk), sizeof sk);
    return key;
}

// The tests' own key.
inline TestSigningKey MakeTestSigningKey()
{
    static const unsigned char seed[crypto_sign_SEEDBYTES] = {
        'k', 'e', 'l', 'o', '-', 't', 'e', 's', 't', '-', 'p', 'r', 'o', 'g', 'r', 'a',
        'm', '-', 'p', 'a', 'c', 'k', 'a', 'g', 'e', '-', 's', 'e', 'e', 'd', '-', '1',
    };
    return SigningKeyFromSeed(seed);
}

// The key of the all-zero seed: anyone can sign with it.
inline TestSigningKey ZeroSeedSigningKey()
{
    static const unsigned char seed[crypto_sign_SEEDBYTES] = {};
    return SigningKeyFromSeed(seed);
}

} // namespace testkit
