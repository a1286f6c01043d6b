// implemented with its issue
