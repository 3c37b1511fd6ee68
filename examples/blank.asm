; An erased flash page: flash reads &00 where nothing was programmed.
        org &0000
        ds &4000
