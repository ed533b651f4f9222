#pragma once
// The key that signs the program packages of the tests (never a release
// key): an Ed25519 key pair made from a fixed seed.
#include <QByteArray>

#include <sodium.h>

namespace testkit {

struct TestSigningKey {
    QByteArray publicKey;
    QByteArray secretKey;
};

inline TestSigningKey MakeTestSigningKey()
{
    static const unsigned char seed[crypto_sign_SEEDBYTES] = {
        'k', 'e', 'l', 'o', '-', 't', 'e', 's', 't', '-', 'p', 'r', 'o', 'g', 'r', 'a',
        'm', '-', 'p', 'a', 'c', 'k', 'a', 'g', 'e', '-', 's', 'e', 'e', 'd', '-', '1',
    };
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    TestSigningKey key;
    if (sodium_init() < 0 || crypto_sign_seed_keypair(pk, sk, seed) != 0)
        return key;
    key.publicKey = QByteArray(reinterpret_cast<const char*>(pk), sizeof pk);
    key.secretKey = QByteArray(reinterpret_cast<const char*>(sk), sizeof sk);
    return key;
}

} // namespace testkit
